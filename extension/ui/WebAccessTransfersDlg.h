// The Active Transfers dialog: polls the transfer registry twice a second, shows one row per
// running upload or download (by id, smallest first) and cancels the selected one. Fill it with
// the snapshot and cancel actions and run it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Dialog.h"
#include "web/transfers/TransferActivity.h"

class WebAccessTransfersDlg final : public Platform::Ui::Dialog {
 public:
  using SnapshotAction = std::function<std::vector<WebAccess::ActiveTransfer>()>;
  using CancelAction = std::function<void(std::uint64_t transferId)>;

  static constexpr int kRefreshTimer = 1;
  static constexpr unsigned kRefreshPeriodMilliseconds = 500;
  // For the plugin's message box when the dialog cannot be opened.
  static constexpr std::u16string_view kOpenFailedText = u"Could not open the transfers dialog.";

  WebAccessTransfersDlg(SnapshotAction snapshot, CancelAction cancel);

  // The transfers of the last refresh, in row order.
  const std::vector<WebAccess::ActiveTransfer>& ShownTransfers() const { return shown_; }
  // What the user does to cancel one transfer: select its row and press "Cancel selected".
  // False when no row shows this id or the button is disabled for it.
  bool CancelTransfer(std::uint64_t transferId);

  // A byte count in the largest unit (B to TiB) that leaves at least 1, with one decimal.
  static std::u16string SizeText(double bytes);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int notifyCode) override;
  bool OnTimer(int timerId) override;
  bool OnNotify(int controlId, int code) override;
  void OnDestroy() override;

 private:
  void AddColumns();
  void Refresh();
  void FillRows(std::optional<std::uint64_t> selectedId);
  void UpdateButton();
  void CancelSelected();
  // The transfer of the selected row; null when no row is selected or it lies outside the list.
  const WebAccess::ActiveTransfer* SelectedTransfer();

  SnapshotAction snapshot_;
  CancelAction cancel_;
  std::vector<WebAccess::ActiveTransfer> shown_;
  bool refreshing_ = false;
};
