/*
 * Exercises the active-transfers dialog, built from a callback that returns a snapshot of the
 * current transfers and a callback that cancels one by id. The fixture keeps the transfers in a
 * plain vector, counts snapshots and sets cancelRequested on cancel, so every later refresh sees
 * that mark. The dialog sorts each snapshot by id into a five-column list view, refreshes on timer
 * 1, keeps the selection on the same transfer across refreshes, and enables Cancel only for a
 * selected transfer not already being cancelled. SizeText, the byte-count formatter, is tested on
 * its own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "extension/ui/Resources.h"
#include "extension/ui/WebAccessTransfersDlg.h"
#include "tests/ui/UiTestSupport.h"

namespace {

namespace Ui = Platform::Ui;
namespace Id = Resource::Control;
using WebAccess::ActiveTransfer;
using WebAccess::TransferDirection;

const std::u16string kNote =
    u"Downloads show bytes sent. Cancellation stops the next write; a pending network write may take time.";

ActiveTransfer Transfer(std::uint64_t id, TransferDirection direction = TransferDirection::Download,
                        std::uint64_t total = 1048576, std::uint64_t sent = 524288) {
  ActiveTransfer transfer;
  transfer.id = id;
  transfer.direction = direction;
  transfer.clientAddress = "192.168.1." + std::to_string(id);
  transfer.fileName = u"file" + std::u16string(1, static_cast<char16_t>(u'0' + id % 10)) + u".bin";
  transfer.totalBytes = total;
  transfer.bytesTransferred = sent;
  transfer.bytesPerSecond = 1536.0;
  return transfer;
}

// The registry as the dialog sees it: whatever the current list holds, in no particular order,
// with cancel requests marked as the registry marks them.
class TransfersDialogTest : public UiTest::HeadlessFixture {
 protected:
  WebAccessTransfersDlg MakeDialog() {
    return WebAccessTransfersDlg(
        [this] {
          // Counts calls so tests can tell when a refresh happened; the vector is returned by
          // value, so later edits show only in the next snapshot.
          ++snapshots;
          return transfers;
        },
        [this](std::uint64_t id) {
          cancelled.push_back(id);
          for (ActiveTransfer& transfer : transfers) {
            if (transfer.id == id) transfer.cancelRequested = true;
          }
        });
  }
  void Run(WebAccessTransfersDlg& dialog, const std::function<void(WebAccessTransfersDlg&)>& driver) {
    UiTest::RunWith<WebAccessTransfersDlg>(dialog, driver);
  }
  // Reads the five cells of one row in column order.
  static std::vector<std::u16string> Row(Ui::ListViewControl& list, int row) {
    std::vector<std::u16string> cells;
    for (int column = 0; column < 5; ++column) cells.push_back(list.CellText(row, column));
    return cells;
  }
  void Remove(std::uint64_t id) {
    std::erase_if(transfers, [&](const ActiveTransfer& transfer) { return transfer.id == id; });
  }

  std::vector<ActiveTransfer> transfers;
  std::vector<std::uint64_t> cancelled;
  int snapshots = 0;
};

TEST(TransferSizeTextTest, UsesTheLargestUnitThatLeavesAtLeastOne) {
  // 1023 is below one KiB and stays in bytes; 1536 / 1024 = 1.5 KiB; 1024^5 bytes stays 1024.0 TiB
  // because no larger unit follows; one decimal place turns 0.04 into 0.0 B.
  const std::pair<double, std::u16string> cases[] = {
      {0, u"0.0 B"},
      {1023, u"1023.0 B"},
      {1024, u"1.0 KiB"},
      {1536, u"1.5 KiB"},
      {1048576, u"1.0 MiB"},
      {1099511627776.0 * 3, u"3.0 TiB"},
      {1125899906842624.0, u"1024.0 TiB"},
      {0.04, u"0.0 B"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(WebAccessTransfersDlg::SizeText(bytes), text) << bytes;
}

TEST_F(TransfersDialogTest, ShowsOneRowPerTransferSortedById) {
  transfers = {Transfer(12, TransferDirection::Upload), Transfer(3), Transfer(7)};
  // transfers[2] is id 7, so after sorting the middle row shows a speed of 0.0 B/s.
  transfers[2].bytesPerSecond = 0;
  WebAccessTransfersDlg dialog = MakeDialog();
  Run(dialog, [](WebAccessTransfersDlg& d) {
    Ui::ListViewControl& list = d.ListView(Id::TransferList);
    EXPECT_EQ(list.ExtendedStyle(), 0x14020u);
    ASSERT_EQ(list.RowCount(), 3);
    const std::vector<std::u16string> first{u"192.168.1.3", u"Download", u"file3.bin", u"512.0 KiB / 1.0 MiB",
                                            u"1.5 KiB/s"};
    EXPECT_EQ(Row(list, 0), first);
    EXPECT_EQ(list.CellText(1, 0), u"192.168.1.7");
    EXPECT_EQ(list.CellText(1, 4), u"0.0 B/s");
    EXPECT_EQ(list.CellText(2, 1), u"Upload");
    EXPECT_EQ(list.CellText(2, 2), u"file2.bin");
    EXPECT_EQ(d.Item(Id::TransferNote).Text(), kNote);
    // No row is selected yet, so Cancel starts disabled.
    EXPECT_FALSE(d.Item(Id::CancelTransferButton).IsEnabled());
    std::vector<std::uint64_t> ids;
    for (const ActiveTransfer& transfer : d.ShownTransfers()) ids.push_back(transfer.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 7, 12}));
  });
}

TEST_F(TransfersDialogTest, IdsAreComparedAsUnsigned64BitNumbers) {
  // Sorting must use the full unsigned value: the largest id would come first if read as signed,
  // and 0x100000000 would equal 0 if cut to 32 bits.
  transfers = {Transfer(0xFFFFFFFFFFFFFFF0ull), Transfer(1), Transfer(0x100000000ull)};
  WebAccessTransfersDlg dialog = MakeDialog();
  Run(dialog, [](WebAccessTransfersDlg& d) {
    std::vector<std::uint64_t> ids;
    for (const ActiveTransfer& transfer : d.ShownTransfers()) ids.push_back(transfer.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 0x100000000ull, 0xFFFFFFFFFFFFFFF0ull}));
  });
}

TEST_F(TransfersDialogTest, ColumnWidthsFollowTheDevicesDotsPerInch) {
  // Widths scale from the 96 DPI values: at 144, 130 * 1.5 = 195; at 120, 130 * 1.25 = 162.5
  // becomes 163 and 230 * 1.25 = 287.5 becomes 288, so halves round up.
  const std::pair<std::optional<int>, std::vector<int>> cases[] = {
      {96, {130, 80, 230, 160, 100}},
      {144, {195, 120, 345, 240, 150}},
      {120, {163, 100, 288, 200, 125}},
      {std::nullopt, {130, 80, 230, 160, 100}},
  };
  for (const auto& [dpi, widths] : cases) {
    Backend().Reset();
    Backend().SetScreenDpi(dpi.value_or(144));
    // Without a device context the dialog falls back to the 96 DPI widths, even though the screen
    // reports 144.
    Backend().SetDeviceContextAvailable(dpi.has_value());
    WebAccessTransfersDlg dialog = MakeDialog();
    Run(dialog, [&](WebAccessTransfersDlg& d) {
      const auto& columns = d.ListView(Id::TransferList).Columns();
      ASSERT_EQ(columns.size(), 5u);
      std::vector<int> actual;
      for (const Ui::ListColumn& column : columns) actual.push_back(column.width);
      EXPECT_EQ(actual, widths) << dpi.value_or(0);
      EXPECT_EQ(columns[0].caption, u"Client IP");
      EXPECT_EQ(columns[1].caption, u"Direction");
      EXPECT_EQ(columns[2].caption, u"File");
      EXPECT_EQ(columns[3].caption, u"Progress");
      EXPECT_EQ(columns[4].caption, u"Speed");
    });
  }
}

TEST_F(TransfersDialogTest, WithoutTransfersTheNoteSaysSoAndNothingCanBeCancelled) {
  WebAccessTransfersDlg dialog = MakeDialog();
  Run(dialog, [](WebAccessTransfersDlg& d) {
    EXPECT_EQ(d.ListView(Id::TransferList).RowCount(), 0);
    EXPECT_EQ(d.Item(Id::TransferNote).Text(), u"No active transfers.");
    EXPECT_FALSE(d.Item(Id::CancelTransferButton).IsEnabled());
  });
  // Null callbacks are accepted and read as an empty list.
  WebAccessTransfersDlg withoutSource(nullptr, nullptr);
  Run(withoutSource,
      [](WebAccessTransfersDlg& d) { EXPECT_EQ(d.Item(Id::TransferNote).Text(), u"No active transfers."); });
}

TEST_F(TransfersDialogTest, SelectingARowEnablesCancelAndCancellingShowsCancelling) {
  transfers = {Transfer(1), Transfer(2)};
  WebAccessTransfersDlg dialog = MakeDialog();
  Run(dialog, [this](WebAccessTransfersDlg& d) {
    Ui::ListViewControl& list = d.ListView(Id::TransferList);
    // Row 1 is id 2; cancelling it calls back once, shows Cancelling... and disables Cancel
    // because that transfer is already being cancelled.
    list.ClickRow(1);
    EXPECT_TRUE(d.Item(Id::CancelTransferButton).IsEnabled());
    EXPECT_TRUE(d.Item(Id::CancelTransferButton).Click());
    EXPECT_EQ(cancelled, std::vector<std::uint64_t>{2});
    EXPECT_EQ(list.SelectedRow(), 1);
    EXPECT_EQ(list.CellText(1, 3), u"Cancelling...");
    EXPECT_EQ(list.CellText(0, 3), u"512.0 KiB / 1.0 MiB");
    EXPECT_FALSE(d.Item(Id::CancelTransferButton).IsEnabled());

    // The next snapshot carries the fixture's cancelRequested mark, so the row still shows
    // Cancelling... after the refresh.
    d.DeliverTimer(WebAccessTransfersDlg::kRefreshTimer);
    EXPECT_EQ(list.CellText(1, 3), u"Cancelling...");
    EXPECT_FALSE(d.Item(Id::CancelTransferButton).IsEnabled());

    list.ClickRow(0);
    EXPECT_TRUE(d.Item(Id::CancelTransferButton).IsEnabled());
    list.ClickEmptySpace();
    EXPECT_FALSE(d.Item(Id::CancelTransferButton).IsEnabled());
  });
}

TEST_F(TransfersDialogTest, TheSelectionFollowsItsTransferWhenRowsAboveFinish) {
  transfers = {Transfer(1), Transfer(2), Transfer(3), Transfer(4)};
  WebAccessTransfersDlg dialog = MakeDialog();
  Run(dialog, [this](WebAccessTransfersDlg& d) {
    Ui::ListViewControl& list = d.ListView(Id::TransferList);
    // Row 2 is id 3; once ids 1 and 2 finish and 5 arrives, the rows are 3, 4, 5, so selection and
    // focus move to row 0.
    list.ClickRow(2);
    Remove(1);
    Remove(2);
    transfers.push_back(Transfer(5));
    d.DeliverTimer(WebAccessTransfersDlg::kRefreshTimer);
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.SelectedRow(), 0);
    EXPECT_EQ(list.FocusedRow(), 0);
    EXPECT_EQ(list.CellText(0, 0), u"192.168.1.3");
    EXPECT_TRUE(d.Item(Id::CancelTransferButton).IsEnabled());

    // Once the selected transfer is gone, nothing is selected and Cancel is disabled again.
    Remove(3);
    d.DeliverTimer(WebAccessTransfersDlg::kRefreshTimer);
    EXPECT_EQ(list.SelectedRow(), -1);
    EXPECT_FALSE(d.Item(Id::CancelTransferButton).IsEnabled());
  });
}

TEST_F(TransfersDialogTest, RefreshesOnTimerOneEvery500MillisecondsAndIgnoresOtherTimers) {
  transfers = {Transfer(1)};
  WebAccessTransfersDlg dialog = MakeDialog();
  Run(dialog, [this](WebAccessTransfersDlg& d) {
    EXPECT_EQ(d.TimerPeriod(1), 500u);
    // One snapshot is taken when the dialog opens, before any timer fires.
    EXPECT_EQ(snapshots, 1);
    transfers.push_back(Transfer(2));
    // A timer with another id takes no snapshot, so the new transfer does not show yet.
    d.DeliverTimer(2);
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(d.ListView(Id::TransferList).RowCount(), 1);
    d.DeliverTimer(1);
    EXPECT_EQ(snapshots, 2);
    EXPECT_EQ(d.ListView(Id::TransferList).RowCount(), 2);
    // Redraw is back on once the refill is done.
    EXPECT_TRUE(d.ListView(Id::TransferList).IsRedrawOn());
  });
  // The refresh timer is gone once the dialog has ended.
  EXPECT_FALSE(dialog.IsTimerSet(1));
}

TEST_F(TransfersDialogTest, TheTopRowStaysInViewAcrossRefreshes) {
  for (std::uint64_t id = 1; id <= 40; ++id) transfers.push_back(Transfer(id));
  WebAccessTransfersDlg dialog = MakeDialog();
  Run(dialog, [](WebAccessTransfersDlg& d) {
    Ui::ListViewControl& list = d.ListView(Id::TransferList);
    const int visible = list.VisibleRowCount();
    ASSERT_GT(visible, 1);
    // Row 20 is put at the top before the refresh, so the refill must bring it back into view.
    list.ScrollTo(20);
    ASSERT_EQ(list.TopIndex(), 20);
    d.DeliverTimer(1);
    // The refill starts again at the top; row 20 is brought back into view.
    EXPECT_GT(list.TopIndex(), 0);
    EXPECT_LE(list.TopIndex(), 20);
    EXPECT_LT(20, list.TopIndex() + visible);
  });
}

TEST_F(TransfersDialogTest, CancelByIdActsThroughTheDialog) {
  transfers = {Transfer(4), Transfer(9)};
  WebAccessTransfersDlg dialog = MakeDialog();
  Run(dialog, [this](WebAccessTransfersDlg& d) {
    // The second call refuses id 9 because it is already being cancelled, and id 5 is not listed;
    // only one cancel callback results.
    EXPECT_TRUE(d.CancelTransfer(9));
    EXPECT_FALSE(d.CancelTransfer(9));
    EXPECT_FALSE(d.CancelTransfer(5));
    EXPECT_EQ(cancelled, std::vector<std::uint64_t>{9});
    // Row 1 is id 9 after sorting 4 and 9.
    EXPECT_EQ(d.ListView(Id::TransferList).CellText(1, 3), u"Cancelling...");
  });
}

TEST_F(TransfersDialogTest, CloseAndEscapeEndTheDialogWithTheirIds) {
  WebAccessTransfersDlg closed = MakeDialog();
  EXPECT_EQ(UiTest::RunWith<WebAccessTransfersDlg>(closed, [](auto& d) { d.Item(Ui::CommandId::Ok).Click(); }),
            Ui::CommandId::Ok);
  WebAccessTransfersDlg escaped = MakeDialog();
  // Escape ends with the Cancel id and OK with the OK id, while a failed preparation gives no end
  // command at all.
  EXPECT_EQ(UiTest::RunWith<WebAccessTransfersDlg>(escaped, [](auto& d) { d.PressEscape(); }), Ui::CommandId::Cancel);
  WebAccessTransfersDlg failed = MakeDialog();
  Ui::FailNextDialogPreparations(1);
  EXPECT_EQ(failed.RunModal(), std::nullopt);
  EXPECT_EQ(WebAccessTransfersDlg::kOpenFailedText, u"Could not open the transfers dialog.");
}

}  // namespace
