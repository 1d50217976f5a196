/*
 * Shows the running transfers in a five-column list, filled from the snapshot action when the
 * dialog opens and on each tick of the refresh timer. Each refresh rebuilds every row from a fresh
 * snapshot sorted by id into shown_. It keeps the selection by transfer id rather than by row and
 * restores the scroll position. The cancel button works only for a selected transfer that is not
 * already cancelling. refreshing_ stops the list's own notifications from re-judging that button
 * while rows are rebuilt.
 */
#include "extension/ui/WebAccessTransfersDlg.h"

#include <algorithm>
#include <array>

#include "extension/ui/Resources.h"
#include "platform/Text.h"
#include "web/pages/DisplayFormat.h"

namespace Ui = Platform::Ui;
namespace Id = Resource::Control;

namespace {

// Double buffering, label tips, full-row selection.
constexpr std::uint32_t kListExtendedStyle = 0x14020;

struct Column {
  std::u16string_view caption;
  int widthAt96Dpi;
};

constexpr std::array<Column, 5> kColumns{{
    {u"Client IP", 130},
    {u"Direction", 80},
    {u"File", 230},
    {u"Progress", 160},
    {u"Speed", 100},
}};

// A transfer waiting to be cancelled shows only that notice in place of its byte counts.
std::u16string ProgressText(const WebAccess::ActiveTransfer& transfer) {
  if (transfer.cancelRequested) return u"Cancelling...";
  return WebAccessTransfersDlg::SizeText(static_cast<double>(transfer.bytesTransferred)) + u" / " +
         WebAccessTransfersDlg::SizeText(static_cast<double>(transfer.totalBytes));
}

}  // namespace

WebAccessTransfersDlg::WebAccessTransfersDlg(SnapshotAction snapshot, CancelAction cancel)
    : Dialog(Resource::TransfersTemplate()), snapshot_(std::move(snapshot)), cancel_(std::move(cancel)) {}

std::u16string WebAccessTransfersDlg::SizeText(double bytes) {
  return Platform::WidenBytes(WebAccess::FormatByteSize(bytes, WebAccess::PlainBytes::OneDecimal));
}

bool WebAccessTransfersDlg::OnInitDialog() {
  CenterWindow();
  ListView(Id::TransferList).SetExtendedStyle(kListExtendedStyle);
  AddColumns();
  Refresh();
  SetTimer(kRefreshTimer, kRefreshPeriodMilliseconds);
  return true;
}

void WebAccessTransfersDlg::AddColumns() {
  // Widths are listed at 96 DPI and scaled to the device's, so the 230-pixel File column becomes
  // 230 * 144 / 96 = 345 at 144 DPI. Without a DPI reading they stay as listed.
  const int dpi = DeviceContextDpi().value_or(96);
  Ui::ListViewControl& list = ListView(Id::TransferList);
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    list.InsertColumn(static_cast<int>(i), std::u16string(kColumns[i].caption),
                      Ui::MultiplyDivide(kColumns[i].widthAt96Dpi, dpi, 96));
  }
}

bool WebAccessTransfersDlg::OnCommand(int id, int notifyCode) {
  switch (id) {
    case Ui::CommandId::Ok:
    case Ui::CommandId::Cancel:
      EndDialog(id);
      return true;
    case Id::CancelTransferButton:
      // Only a click acts; other notifications from the button are left to default handling.
      if (notifyCode != Ui::Notification::ButtonClicked) return false;
      CancelSelected();
      return true;
    default:
      return false;
  }
}

bool WebAccessTransfersDlg::OnTimer(int timerId) {
  if (timerId != kRefreshTimer) return false;
  Refresh();
  return true;
}

bool WebAccessTransfersDlg::OnNotify(int controlId, int) {
  if (controlId != Id::TransferList) return false;
  // Deleting and inserting rows raises list notifications; they are ignored while refreshing_ is
  // set, and Refresh updates the button once at its end.
  if (!refreshing_) UpdateButton();
  return true;
}

void WebAccessTransfersDlg::OnDestroy() {
  KillTimer(kRefreshTimer);
}

const WebAccess::ActiveTransfer* WebAccessTransfersDlg::SelectedTransfer() {
  const int row = ListView(Id::TransferList).SelectedRow();
  // Indexes shown_ by row, which holds because FillRows inserts row i for element i.
  return row >= 0 && static_cast<std::size_t>(row) < shown_.size() ? &shown_[static_cast<std::size_t>(row)] : nullptr;
}

void WebAccessTransfersDlg::Refresh() {
  // The selection is read by id before the rows are deleted, since row indexes shift as transfers
  // start or finish.
  const WebAccess::ActiveTransfer* selected = SelectedTransfer();
  const std::optional<std::uint64_t> selectedId =
      selected != nullptr ? std::optional<std::uint64_t>(selected->id) : std::nullopt;
  Ui::ListViewControl& list = ListView(Id::TransferList);
  const int topIndex = list.TopIndex();

  // Without a snapshot action the list is simply emptied. Sorting by id keeps row order stable
  // between refreshes.
  std::vector<WebAccess::ActiveTransfer> snapshot = snapshot_ ? snapshot_() : std::vector<WebAccess::ActiveTransfer>();
  std::sort(snapshot.begin(), snapshot.end(), [](const auto& a, const auto& b) { return a.id < b.id; });

  refreshing_ = true;
  // Redraw stays off while the list is rebuilt, so it is painted once at the end.
  list.SetRedraw(false);
  list.DeleteAllRows();
  shown_ = std::move(snapshot);
  FillRows(selectedId);
  // The scroll position comes back only if the old top row still exists.
  if (topIndex > 0 && topIndex < list.RowCount()) list.EnsureVisible(topIndex);
  list.SetRedraw(true);
  list.Invalidate();

  Item(Id::TransferNote)
      .SetText(shown_.empty() ? u"No active transfers."
                              : u"Downloads show bytes sent. Cancellation stops the next write; a pending network "
                                u"write may take time.");
  refreshing_ = false;
  UpdateButton();
}

void WebAccessTransfersDlg::FillRows(std::optional<std::uint64_t> selectedId) {
  Ui::ListViewControl& list = ListView(Id::TransferList);
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    const WebAccess::ActiveTransfer& transfer = shown_[i];
    const int row = list.InsertRow(static_cast<int>(i), Platform::WidenBytes(transfer.clientAddress));
    list.SetRowData(row, transfer.id);
    list.SetCellText(row, 1, transfer.direction == WebAccess::TransferDirection::Upload ? u"Upload" : u"Download");
    list.SetCellText(row, 2, transfer.fileName);
    list.SetCellText(row, 3, ProgressText(transfer));
    list.SetCellText(row, 4, SizeText(transfer.bytesPerSecond) + u"/s");
    // Reselects the previously selected transfer; if it has finished, no row stays selected.
    if (selectedId == transfer.id) list.SetRowState(row, true, true);
  }
}

void WebAccessTransfersDlg::UpdateButton() {
  const WebAccess::ActiveTransfer* selected = SelectedTransfer();
  Item(Id::CancelTransferButton).Enable(selected != nullptr && !selected->cancelRequested);
}

void WebAccessTransfersDlg::CancelSelected() {
  const WebAccess::ActiveTransfer* selected = SelectedTransfer();
  // Refresh runs even when nothing was cancelled, so the row and the button follow the next
  // snapshot at once.
  if (selected != nullptr && cancel_) cancel_(selected->id);
  Refresh();
}

bool WebAccessTransfersDlg::CancelTransfer(std::uint64_t transferId) {
  const auto it = std::find_if(shown_.begin(), shown_.end(), [&](const auto& t) { return t.id == transferId; });
  // Fails when the last refresh did not show this id or the window is not open.
  if (it == shown_.end() || !IsOpen()) return false;
  // Going through the row and the button applies the same enabled check as a user's click.
  ListView(Id::TransferList).ClickRow(static_cast<int>(it - shown_.begin()));
  return Item(Id::CancelTransferButton).Click();
}
