/*
 * Drives a loaded plugin the way the host does, using only the host object and the plugin
 * interface passed in. Commands go through the plugin's OnMessage with a result slot. The layout
 * view's rows change through the view's callback. Each dialog runs through RunDialogCommand, with
 * a lambda that works its controls by id. OpenPanel must succeed before any method that reaches
 * the layout view, because LayoutView dereferences the view without a check.
 */
#include "host/HostSession.h"

#include <algorithm>
#include <stdexcept>

#include "host/DialogUser.h"
#include "host/MemorySourceItem.h"
#include "host/MemoryWorkspaceView.h"

namespace QMHost {
namespace {

// The extension's command ids and control ids, as a host sees them on its toolbar and in the
// dialog windows.
constexpr int kShowPanel = 30000;
constexpr int kCommandStateQuery = 20500;
constexpr int kStart = 35000, kStop = 35001, kSettings = 35002, kLoadLayout = 35004, kSharingLink = 35005,
              kTransfers = 35006;
constexpr int kPropertiesMenuCommand = 100;
constexpr int kRemoveMenuCommand = 20;
constexpr int kMessageBoxYes = 6;
constexpr int kUploadCheck = 1001;
constexpr int kPasswordEdit = 1011;
constexpr int kAddressList = 1020, kUrlEdit = 1021, kQrCode = 1024;
constexpr int kTransferList = 1030, kCancelTransferButton = 1031, kTransferNote = 1032;

// The captions of the extension's dialogs, by which a user at the desktop finds them.
constexpr char16_t kSettingsCaption[] = u"Web Access - Session Settings";
constexpr char16_t kPropertiesCaption[] = u"Web Access - Share Properties";
constexpr char16_t kSharingLinkCaption[] = u"Web Access - Sharing Link";
constexpr char16_t kTransfersCaption[] = u"Web Access - Active Transfers";

}  // namespace

HostSession::HostSession(MemoryHostApplication& host, Quillmoor::SDK::IPluginInterface& plugin)
    : host_(host), plugin_(plugin) {}

// The result slot starts at 0, so a message the plugin leaves unanswered reads as 0. The first
// parameter is always 0.
std::intptr_t HostSession::SendCommand(int code, std::intptr_t second) {
  std::intptr_t result = 0;
  plugin_.OnMessage(code, 0, second, &result);
  return result;
}

// The host interface is set before Initialise, and the panel is shown only after that. The view
// checked here is the host's most recent workspace view object.
void HostSession::OpenPanel() {
  plugin_.SetHostApplication(&host_);
  plugin_.Initialise(&host_);
  SendCommand(kShowPanel);
  if (host_.LayoutView() == nullptr) throw std::runtime_error("the extension did not create its share panel");
}

// There is no null check here: callers depend on OpenPanel having thrown when no view was created.
MemoryWorkspaceView& HostSession::LayoutView() const {
  return *host_.LayoutView();
}

// accepted is true only when OK actually ended the dialog. If the extension keeps the dialog open,
// for example because it refuses the password, RunDialogCommand cancels it.
bool HostSession::EnterPassword(const std::u16string& password) {
  bool accepted = false;
  RunDialogCommand(
      kSettingsCaption, [&] { SendCommand(kSettings); },
      [&](DialogUser& dialog) {
        dialog.TypeText(kPasswordEdit, password);
        accepted = dialog.Close(kOkButton);
      });
  return accepted;
}

// The queued path answers the open-file dialog the command shows. If the extension never asks, the
// answer stays queued for the next open dialog.
void HostSession::LoadLayout(const std::u16string& path) {
  host_.QueueOpenFileAnswer(path);
  SendCommand(kLoadLayout);
}

// A drop counts as an addition only if the first top row gained children. Without a top row or a
// callback, the drop is never attempted.
bool HostSession::AddPath(const std::u16string& path, bool readOnly) {
  MemoryWorkspaceView& view = LayoutView();
  if (view.TopRows().empty() || view.Callback() == nullptr) return false;
  MemoryRow& root = *view.TopRows().front();
  const std::size_t before = root.Children().size();
  const MemorySourceItem source(path);
  view.Callback()->RowDropped(&root, &source);
  if (root.Children().size() == before) return false;
  if (!readOnly) return true;

  // The new row is taken to be the last child of the root.
  MemoryRow* added = root.Children().back().get();
  RunDialogCommand(
      kPropertiesCaption, [&] { view.Callback()->MenuCommand(added, kPropertiesMenuCommand); },
      [](DialogUser& dialog) {
        dialog.SetChecked(kUploadCheck, false);
        dialog.Close(kOkButton);
      });
  return true;
}

// The first child that matches all four tests is used, so a folder that holds anything is never
// removed.
bool HostSession::RemoveEmptyVirtualFolder(std::u16string_view displayName) {
  MemoryWorkspaceView& view = LayoutView();
  if (view.TopRows().empty() || view.Callback() == nullptr) return false;
  std::vector<std::unique_ptr<MemoryRow>>& children = view.TopRows().front()->Children();
  const auto found = std::find_if(children.begin(), children.end(), [&](const std::unique_ptr<MemoryRow>& row) {
    return row->DisplayName() == displayName && row->IsVirtual() && row->Children().empty() &&
           row->Payload() != nullptr;
  });
  if (found == children.end()) return false;
  const std::size_t before = children.size();
  // The extension asks before it removes a row.
  host_.QueueMessageBoxAnswer(kMessageBoxYes);
  view.Callback()->MenuCommand(found->get(), kRemoveMenuCommand);
  return children.size() < before;
}

// Any message box shown during the start counts as a failure. With 2 boxes before and 3 after, the
// third box's text is returned.
std::optional<std::u16string> HostSession::StartSharing() {
  const std::size_t boxesBefore = host_.MessageBoxes().size();
  SendCommand(kStart);
  if (host_.MessageBoxes().size() > boxesBefore) return host_.MessageBoxes().back().text;
  return std::nullopt;
}

void HostSession::StopSharing() {
  SendCommand(kStop);
}

bool HostSession::IsSharing() {
  // Stop is enabled exactly while sharing runs.
  constexpr std::intptr_t kEnabled = 1;
  // The second parameter names the command whose state is asked for. Any answer other than 1 reads
  // as not sharing.
  return SendCommand(kCommandStateQuery, kStop) == kEnabled;
}

std::vector<SharingLink> HostSession::ReadSharingLinks() {
  std::vector<SharingLink> links;
  RunDialogCommand(
      kSharingLinkCaption, [&] { SendCommand(kSharingLink); },
      [&](DialogUser& dialog) {
        // Each address is chosen first, because the URL edit and the QR code show the chosen
        // entry. A combo with two entries yields two links.
        for (int index = 0; index < dialog.ComboCount(kAddressList); ++index) {
          dialog.Choose(kAddressList, index);
          links.push_back(
              {dialog.ComboEntry(kAddressList, index), dialog.ItemText(kUrlEdit), dialog.ReadQrCode(kQrCode)});
        }
        dialog.Close(kOkButton);
      });
  return links;
}

TransfersView HostSession::ReadTransfers() {
  TransfersView view;
  RunDialogCommand(
      kTransfersCaption, [&] { SendCommand(kTransfers); },
      [&](DialogUser& dialog) {
        // The row's attached number becomes the transfer id, and each column's text becomes a
        // cell. The dialog is closed with Cancel.
        for (int row = 0; row < dialog.ListRowCount(kTransferList); ++row) {
          TransferRow shown{dialog.ListRowData(kTransferList, row), {}};
          for (int column = 0; column < dialog.ListColumnCount(kTransferList); ++column) {
            shown.cells.push_back(dialog.ListCell(kTransferList, row, column));
          }
          view.rows.push_back(std::move(shown));
        }
        view.note = dialog.ItemText(kTransferNote);
        dialog.Close(kCancelButton);
      });
  return view;
}

// Only the first row whose attached number equals id is selected. If no row matches, or the button
// is disabled, the result is false. The dialog is closed in every case.
bool HostSession::CancelTransfer(std::uint64_t id) {
  bool cancelled = false;
  RunDialogCommand(
      kTransfersCaption, [&] { SendCommand(kTransfers); },
      [&](DialogUser& dialog) {
        for (int row = 0; row < dialog.ListRowCount(kTransferList); ++row) {
          if (dialog.ListRowData(kTransferList, row) != id) continue;
          dialog.SelectListRow(kTransferList, row);
          cancelled = dialog.Press(kCancelTransferButton);
          break;
        }
        dialog.Close(kCancelButton);
      });
  return cancelled;
}

void HostSession::Shutdown() {
  // The plugin gets the address of a zero byte as its flag.
  std::uint8_t flag = 0;
  plugin_.Shutdown(&flag);
}

}  // namespace QMHost
