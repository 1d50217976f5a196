#include "host/HostSession.h"

#include <algorithm>
#include <stdexcept>

#include "host/MemorySourceItem.h"
#include "host/MemoryWorkspaceView.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogBackend.h"

namespace QMHost {
namespace {

using Platform::Ui::Dialog;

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
constexpr int kQrCanvasSide = 512;

// Runs one dialog-opening command with a driver for the dialog it opens, on whichever window
// system shows the dialogs.
class DialogScript {
 public:
  explicit DialogScript(Platform::Ui::DialogDriver driver) {
    Platform::Ui::CurrentDialogBackend().SetDriver(std::move(driver));
  }
  ~DialogScript() { Platform::Ui::CurrentDialogBackend().SetDriver(nullptr); }
};

}  // namespace

HostSession::HostSession(MemoryHostApplication& host, Quillmoor::SDK::IPluginInterface& plugin)
    : host_(host), plugin_(plugin) {}

std::intptr_t HostSession::SendCommand(int code, std::intptr_t second) {
  std::intptr_t result = 0;
  plugin_.OnMessage(code, 0, second, &result);
  return result;
}

void HostSession::OpenPanel() {
  plugin_.SetHostApplication(&host_);
  plugin_.Initialise(&host_);
  SendCommand(kShowPanel);
  if (host_.LayoutView() == nullptr) throw std::runtime_error("the extension did not create its share panel");
}

MemoryWorkspaceView& HostSession::LayoutView() const {
  return *host_.LayoutView();
}

bool HostSession::EnterPassword(const std::u16string& password) {
  bool accepted = false;
  DialogScript script([&](Dialog& dialog) {
    dialog.Item(kPasswordEdit).SetText(password);
    dialog.SendCommand(Platform::Ui::CommandId::Ok);
    accepted = dialog.HasEnded();
  });
  SendCommand(kSettings);
  return accepted;
}

void HostSession::LoadLayout(const std::u16string& path) {
  host_.QueueOpenFileAnswer(path);
  SendCommand(kLoadLayout);
}

bool HostSession::AddPath(const std::u16string& path, bool readOnly) {
  MemoryWorkspaceView& view = LayoutView();
  if (view.TopRows().empty() || view.Callback() == nullptr) return false;
  MemoryRow& root = *view.TopRows().front();
  const std::size_t before = root.Children().size();
  const MemorySourceItem source(path);
  view.Callback()->RowDropped(&root, &source);
  if (root.Children().size() == before) return false;
  if (!readOnly) return true;

  DialogScript script([](Dialog& dialog) {
    dialog.Item(kUploadCheck).SetChecked(false);
    dialog.SendCommand(Platform::Ui::CommandId::Ok);
  });
  view.Callback()->MenuCommand(root.Children().back().get(), kPropertiesMenuCommand);
  return true;
}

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
  return SendCommand(kCommandStateQuery, kStop) == kEnabled;
}

std::vector<SharingLink> HostSession::ReadSharingLinks() {
  std::vector<SharingLink> links;
  DialogScript script([&](Dialog& dialog) {
    Platform::Ui::ComboBoxControl& addresses = dialog.ComboBox(kAddressList);
    for (int index = 0; index < addresses.Count(); ++index) {
      addresses.Choose(index);
      SharingLink link{addresses.EntryText(index), dialog.Item(kUrlEdit).Text(), std::nullopt};
      const Platform::Ui::PixelRect square{0, 0, kQrCanvasSide, kQrCanvasSide};
      if (auto canvas = dialog.RenderItem(kQrCode, square, kQrCanvasSide, kQrCanvasSide)) {
        link.qrCode = QrModules::FromCanvas(*canvas);
      }
      links.push_back(std::move(link));
    }
    dialog.SendCommand(Platform::Ui::CommandId::Ok);
  });
  SendCommand(kSharingLink);
  return links;
}

TransfersView HostSession::ReadTransfers() {
  TransfersView view;
  DialogScript script([&](Dialog& dialog) {
    const Platform::Ui::ListViewControl& list = dialog.ListView(kTransferList);
    for (int row = 0; row < list.RowCount(); ++row) {
      TransferRow shown{list.RowData(row), {}};
      for (std::size_t column = 0; column < list.Columns().size(); ++column) {
        shown.cells.push_back(list.CellText(row, static_cast<int>(column)));
      }
      view.rows.push_back(std::move(shown));
    }
    view.note = dialog.Item(kTransferNote).Text();
    dialog.SendCommand(Platform::Ui::CommandId::Cancel);
  });
  SendCommand(kTransfers);
  return view;
}

bool HostSession::CancelTransfer(std::uint64_t id) {
  bool cancelled = false;
  DialogScript script([&](Dialog& dialog) {
    Platform::Ui::ListViewControl& list = dialog.ListView(kTransferList);
    for (int row = 0; row < list.RowCount(); ++row) {
      if (list.RowData(row) != id) continue;
      list.ClickRow(row);
      cancelled = dialog.Item(kCancelTransferButton).Click();
      break;
    }
    dialog.SendCommand(Platform::Ui::CommandId::Cancel);
  });
  SendCommand(kTransfers);
  return cancelled;
}

void HostSession::Shutdown() {
  std::uint8_t flag = 0;
  plugin_.Shutdown(&flag);
}

}  // namespace QMHost
