// The plugin object the host drives: it registers the share-panel command, builds the panel
// (toolbar, share layout view, activity log view), and turns the toolbar commands into
// starting and stopping sharing, the dialogs and the layout file.
//
// Threads: the host calls everything here on its UI thread. The web server's threads share
// only the item cache (its own lock) and the text view with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/DialogBackend.h"
#include "sdk/FileWorkspace.h"
#include "sdk/HostApplication.h"
#include "sdk/PluginInterface.h"
#include "sdk/TextView.h"
#include "web/server/WebServer.h"
#include "web/share/FileWorkItem.h"

class DIDozIdadar_FileWorkspaceCallback;

namespace Extension {

namespace Message {
inline constexpr int ShutdownRequest = 20002;
inline constexpr int CommandState = 20500;
inline constexpr int HostNotification = 21022;
inline constexpr int ShowPanel = 30000;
}  // namespace Message

namespace Command {
inline constexpr int Start = 35000;
inline constexpr int Stop = 35001;
inline constexpr int SessionSettings = 35002;
inline constexpr int SaveLayout = 35003;
inline constexpr int LoadLayout = 35004;
inline constexpr int SharingLink = 35005;
inline constexpr int Transfers = 35006;
}  // namespace Command

namespace CommandState {
inline constexpr std::intptr_t Enabled = 1;
inline constexpr std::intptr_t Disabled = 4;
}  // namespace CommandState

inline constexpr int kDefaultPort = WebAccess::kDefaultSharingPort;

}  // namespace Extension

// Every slot the host calls catches what the code behind it throws: nothing may unwind into
// a host built with another compiler.
class DIDozIdadar final : public Quillmoor::SDK::IPluginInterface {
 public:
  DIDozIdadar();
  ~DIDozIdadar();
  DIDozIdadar(const DIDozIdadar&) = delete;
  DIDozIdadar& operator=(const DIDozIdadar&) = delete;

  IPluginInterface* DeletingDestructor(unsigned flags) override;
  int Initialise(Quillmoor::SDK::IHostApplication* host) override;
  void Reserved3() override {}
  int Capabilities() override { return 0x2000; }
  int SetHostApplication(Quillmoor::SDK::IHostApplication* host) override;
  const char* IdentifierNarrow() override;
  const char16_t* IdentifierWide() override;
  bool Reserved8() override { return false; }
  int OnMessage(int code, std::intptr_t first, std::intptr_t second, std::intptr_t* result) override;
  int Reserved10() override { return 0; }
  int Reserved11() override { return 0; }
  int Reserved12() override { return 0; }
  int Reserved13() override { return 0; }
  int Reserved14() override { return 0; }
  int Shutdown(std::uint8_t* flag) override;
  int Reserved16() override { return 0; }
  int Reserved17() override { return 0; }
  int Reserved18() override { return 0; }

  // The plugin behind an interface this library handed out and has not destroyed; null for
  // anything else.
  static DIDozIdadar* FromInterface(Quillmoor::SDK::IPluginInterface* plugin);

  // What the stand-in host and tests look at.
  WebAccess::WebServer& Server() { return server_; }
  int SessionPort() const { return sessionPort_; }

 private:
  int RegisterPanelCommand(Quillmoor::SDK::IHostApplication& host);
  int HandleMessage(int code, std::intptr_t first, std::intptr_t second, std::intptr_t* result);
  void CloseHttpShareUI(const std::uint8_t* flag);
  int GetCommandState(std::intptr_t commandId, std::intptr_t* result) const;
  void CreateHttpShareUI();
  void CreateToolbar(Quillmoor::SDK::IPanel& panel);
  void CreateTextView(Quillmoor::SDK::IPanel& panel);
  std::u16string HostVersionText() const;
  void OnStart();
  void ShowOpenFailure(std::u16string_view text);
  Platform::Ui::WindowHandle PanelWindow() const;
  void OnSessionSettings();
  void OnSharingLink();
  void OnTransfers();
  void OnSaveLayout();
  void OnLoadLayout();
  void ReleaseHostObjects();

  Quillmoor::SDK::IHostApplication* host_ = nullptr;
  Quillmoor::SDK::HostHandle panelHandle_ = 0;
  Quillmoor::SDK::HostHandle layoutViewHandle_ = 0;
  Quillmoor::SDK::HostHandle toolbarHandle_ = 0;
  Quillmoor::SDK::HostHandle textViewHandle_ = 0;
  Quillmoor::SDK::IPanel* panel_ = nullptr;
  Quillmoor::SDK::IFileWorkspaceView* layoutView_ = nullptr;
  Quillmoor::SDK::IToolbar* toolbar_ = nullptr;
  Quillmoor::SDK::IButtonBar* buttonBar_ = nullptr;
  Quillmoor::SDK::IMultiDataTextView* textView_ = nullptr;
  WebAccess::WebServer server_;
  bool panelCreated_ = false;
  std::shared_ptr<DIDozIdadar_FileWorkspaceCallback> layoutCallback_;
  DIDozIdadar_FileWorkItemCache itemCache_;
  int sessionPort_ = Extension::kDefaultPort;
  std::u16string sessionPassword_;
};
