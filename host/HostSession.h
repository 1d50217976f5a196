// Drives a loaded extension the way the host application does: panel, toolbar commands, the
// layout view's callbacks and the extension's dialogs, whose windows it reads and operates
// through the dialog framework's headless window system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/MemoryHostApplication.h"
#include "host/QrModules.h"
#include "sdk/PluginInterface.h"

namespace QMHost {

struct SharingLink {
  std::u16string label;
  std::u16string url;
  std::optional<QrModules> qrCode;
};

struct TransferRow {
  std::uint64_t id = 0;
  std::vector<std::u16string> cells;
};

struct TransfersView {
  std::vector<TransferRow> rows;
  std::u16string note;
};

class HostSession {
 public:
  HostSession(MemoryHostApplication& host, Quillmoor::SDK::IPluginInterface& plugin);

  // Sets the host interface, initialises the plugin and opens its share panel.
  void OpenPanel();
  // Through the Session Settings dialog; false when the dialog did not take it.
  bool EnterPassword(const std::u16string& password);
  // Through the Load layout command and its file dialog.
  void LoadLayout(const std::u16string& path);
  // Drops the path into the layout below "[Root]"; read-only clears Upload in Share Properties.
  bool AddPath(const std::u16string& path, bool readOnly);
  // Removes the virtual folder of this name below "[Root]" through its Remove command, as a
  // user would, when it holds nothing; false when there is no such empty folder.
  bool RemoveEmptyVirtualFolder(std::u16string_view displayName);
  // Starts sharing; the message box text when the start failed.
  std::optional<std::u16string> StartSharing();
  void StopSharing();
  bool IsSharing();
  // The sharing link dialog's addresses, with the QR code it draws for each.
  std::vector<SharingLink> ReadSharingLinks();
  TransfersView ReadTransfers();
  // Selects the transfer's row in the transfers dialog and presses its cancel button.
  bool CancelTransfer(std::uint64_t id);
  // Shuts the plugin down as the host does when it closes the panel.
  void Shutdown();

 private:
  std::intptr_t SendCommand(int code, std::intptr_t second = 0);
  MemoryWorkspaceView& LayoutView() const;

  MemoryHostApplication& host_;
  Quillmoor::SDK::IPluginInterface& plugin_;
};

}  // namespace QMHost
