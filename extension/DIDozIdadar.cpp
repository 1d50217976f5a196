/*
 * A plugin object for the host application that puts a "Web access" command in a host menu, builds
 * a panel on demand, and connects the panel's controls to an embedded web server held in server_.
 * Initialise registers the menu command. The first ShowPanel message then creates the panel with a
 * toolbar, a layout view and a text view, and hands them to server_.Init. After that, the
 * toolbar's command ids arrive through OnMessage and start or stop the server, open its dialogs,
 * or save and load the layout. SetHostApplication must have stored host_ before ShowPanel or any
 * command arrives, because those paths use host_ while Initialise uses only its argument. Shutdown
 * stops the server, releases every host object and destroys the panel.
 */
#include "extension/DIDozIdadar.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "extension/ExtensionInfo.h"
#include "extension/ui/BoundaryGuard.h"
#include "extension/ui/FileWorkspaceCallback.h"
#include "extension/ui/LayoutFile.h"
#include "extension/ui/LayoutView.h"
#include "extension/ui/WebAccessSettingsDlg.h"
#include "extension/ui/WebAccessSharingDlg.h"
#include "extension/ui/WebAccessTransfersDlg.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "web/server/SharingAddresses.h"

using namespace Quillmoor::SDK;
using Extension::Guarded;

namespace {

constexpr std::uint32_t kMenuKey = 0x7D4006D;
constexpr std::uint32_t kSubMenuKey = 0x1006D;
constexpr std::uint32_t kPanelCommandTextKey = 0x640063;
constexpr std::uint32_t kPanelKey = 0x10067;
// The error code written to the host log when CreatePanel yields no usable panel object.
constexpr int kPanelCreationFailed = 64;

// id is both the command id given to RegisterCommand and the input to ToolbarTextKey; flags go to
// RegisterCommand unchanged; image is the image index given to the button bar.
struct ToolbarCommand {
  int id;
  std::uint32_t flags;
  int image;
};

// In toolbar order; each label's text key is 130 + (id - 35000) in the high word, 99 in the low.
constexpr ToolbarCommand kToolbarCommands[] = {
    {Extension::Command::Start, 0x102001, 130},           {Extension::Command::Stop, 0x102001, 131},
    {Extension::Command::SharingLink, 0x102001, 157},     {Extension::Command::Transfers, 0x102001, 142},
    {Extension::Command::SessionSettings, 0x102001, 135}, {Extension::Command::SaveLayout, 0x2001, 124},
    {Extension::Command::LoadLayout, 0x2001, 123},
};

// For commandId equal to Start + 2 this gives (132 << 16) | 99 = 0x840063.
std::uint32_t ToolbarTextKey(int commandId) {
  return (static_cast<std::uint32_t>(130 + (commandId - Extension::Command::Start)) << 16) | 99u;
}

// The host hands out each object as the interface of the type it was asked for.
template <typename T>
T* HostObject(IHostApplication& host, int type, HostHandle handle) {
  // No type check is made here, so the type code must match T. A null from the host passes
  // straight through, and every caller tests for it.
  return static_cast<T*>(host.GetHostObject(type, handle));
}

// The plugins alive in this library, so that Delete can tell ours from any other object without
// reading the other object's table, whose make-up depends on the compiler that built it.
class LivePlugins {
 public:
  // A function-local static, so it is built on first use and its construction is thread-safe under
  // C++11.
  static LivePlugins& Instance() {
    static LivePlugins live;
    return live;
  }
  void Add(const IPluginInterface* plugin) {
    const std::lock_guard lock(mutex_);
    plugins_.insert(plugin);
  }
  void Remove(const IPluginInterface* plugin) {
    const std::lock_guard lock(mutex_);
    plugins_.erase(plugin);
  }
  bool Contains(const IPluginInterface* plugin) const {
    const std::lock_guard lock(mutex_);
    return plugins_.count(plugin) != 0;
  }

 private:
  // Mutable so that the const Contains can still lock it.
  mutable std::mutex mutex_;
  // Holds addresses only and never dereferences them, so a membership test on a foreign pointer
  // reads nothing from that object.
  std::unordered_set<const IPluginInterface*> plugins_;
};

}  // namespace

// Registration is what later lets FromInterface accept this object.
DIDozIdadar::DIDozIdadar() {
  LivePlugins::Instance().Add(this);
}

// The object leaves the set first, so FromInterface rejects it for the rest of teardown; the
// server is then detached.
DIDozIdadar::~DIDozIdadar() {
  LivePlugins::Instance().Remove(this);
  server_.Detach();
}

// The downcast is sound only because membership shows the pointer was registered by this class's
// constructor.
DIDozIdadar* DIDozIdadar::FromInterface(IPluginInterface* plugin) {
  if (plugin == nullptr || !LivePlugins::Instance().Contains(plugin)) return nullptr;
  return static_cast<DIDozIdadar*>(plugin);
}

// The kDeleteMemory bit decides whether the storage is freed or only the destructor runs.
IPluginInterface* DIDozIdadar::DeletingDestructor(unsigned flags) {
  if ((flags & kDeleteMemory) != 0) {
    delete this;
  } else {
    this->~DIDozIdadar();
  }
  return this;
}

// The pointer is stored but not owned, and 1 is always returned.
int DIDozIdadar::SetHostApplication(IHostApplication* host) {
  host_ = host;
  return 1;
}

const char* DIDozIdadar::IdentifierNarrow() {
  return Extension::kIdentifier;
}

const char16_t* DIDozIdadar::IdentifierWide() {
  return Extension::kIdentifierWide;
}

// The host passed in here is used rather than host_, which may not be set yet.
int DIDozIdadar::Initialise(IHostApplication* host) {
  return Guarded(0, [&] { return RegisterPanelCommand(*host); });
}

// If either the menu or its submenu is not found, the method returns before any command is
// registered. It returns 0 on every path.
int DIDozIdadar::RegisterPanelCommand(IHostApplication& host) {
  host.Log(0, 1, "Loading... %s", "Parameter");
  IMenu* menu = host.MenuManager()->FindMenu(kMenuKey, 1, 0);
  if (menu == nullptr) return 0;
  IMenu* subMenu = menu->SubMenu(kSubMenuKey, 1, 1);
  if (subMenu == nullptr) return 0;

  // The command is registered under the ShowPanel code, the same code HandleMessage answers by
  // creating the panel.
  ICommand* command = host.CommandManager()->RegisterCommand(Extension::Message::ShowPanel, 0x801, kPanelCommandTextKey,
                                                             kPanelCommandTextKey);
  NamedCommandRecord record;
  record.name = u"open-web-access";
  record.label = host.LabelText(kPanelCommandTextKey);
  record.secondText = host.SecondText(kPanelCommandTextKey);
  record.caption = u"Web access";
  record.parameter = u"30000";
  if (auto* registry = HostObject<INamedCommandRegistry>(host, HostObjectType::NamedCommandRegistry, 0)) {
    // The name is added only when Register reports 0.
    if (registry->Register(&record) == 0) registry->AddName(record.name, command);
    // This call sits inside the test, so only a registry that was actually obtained is released.
    host.ReleaseHostObject(HostObjectType::NamedCommandRegistry, registry);
  }
  subMenu->AddCommand(command, 1, 0);
  return 0;
}

int DIDozIdadar::OnMessage(int code, std::intptr_t first, std::intptr_t second, std::intptr_t* result) {
  return Guarded(0, [&] { return HandleMessage(code, first, second, result); });
}

// The first argument is ignored. Listed codes return 1 and any other code returns 0.
int DIDozIdadar::HandleMessage(int code, std::intptr_t, std::intptr_t second, std::intptr_t* result) {
  using namespace Extension;
  switch (code) {
    case Message::ShutdownRequest: {
      // A zero flag makes CloseHttpShareUI take the ExtensionClosing path rather than
      // ExtensionClosingWithPanel.
      std::uint8_t flag = 0;
      return Shutdown(&flag);
    }
    case Message::CommandState:
      return GetCommandState(second, result);
    case Message::HostNotification:
      return 1;
    case Message::ShowPanel:
      // panelCreated_ is set even when creation stopped early with no panel, so later ShowPanel
      // messages never try again.
      if (!panelCreated_) CreateHttpShareUI();
      panelCreated_ = true;
      return 1;
    case Command::Start:
      OnStart();
      return 1;
    case Command::Stop:
      server_.Stop();
      return 1;
    case Command::SessionSettings:
      OnSessionSettings();
      return 1;
    case Command::SaveLayout:
      OnSaveLayout();
      return 1;
    case Command::LoadLayout:
      OnLoadLayout();
      return 1;
    case Command::SharingLink:
      OnSharingLink();
      return 1;
    case Command::Transfers:
      OnTransfers();
      return 1;
    default:
      return 0;
  }
}

// Start and SessionSettings are enabled only while the server is stopped, and Stop, SharingLink
// and Transfers only while it runs. A known id returns 1 even when result is null.
int DIDozIdadar::GetCommandState(std::intptr_t commandId, std::intptr_t* result) const {
  using namespace Extension;
  const bool running = server_.IsRunning();
  switch (commandId) {
    case Command::Start:
    case Command::SessionSettings:
      if (result != nullptr) *result = running ? CommandState::Disabled : CommandState::Enabled;
      return 1;
    case Command::Stop:
    case Command::SharingLink:
    case Command::Transfers:
      if (result != nullptr) *result = running ? CommandState::Enabled : CommandState::Disabled;
      return 1;
    default:
      return 0;
  }
}

void DIDozIdadar::CreateHttpShareUI() {
  const std::uint32_t panelFlag = host_->AskPlacement() ? 0x1000000 : 0x2000000;
  const int configuredPort = host_->Configuration()->RootNode(-1, 1, 1)->IntegerAttribute(
      u"config/general/port", u"value", Extension::kDefaultPort);
  // An out-of-range setting such as 0 or 70000 falls back to kDefaultPort.
  sessionPort_ = configuredPort >= 1 && configuredPort <= 65535 ? configuredPort : Extension::kDefaultPort;

  const PanelCreateArguments panelArguments{HostObjectType::Panel, panelFlag, kPanelKey, {-1, 3, 1, 0, 0, -1}};
  panelHandle_ = host_->CreatePanel(&panelArguments);
  // If this is null, the method logs and returns before server_.Init, so the server never receives
  // the views.
  panel_ = HostObject<IPanel>(*host_, HostObjectType::Panel, panelHandle_);
  if (panel_ == nullptr) {
    host_->Log(0, 30, "Failed to create HttpShare UI - Error : %d", kPanelCreationFailed);
    return;
  }
  panel_->Setting(7, 7, 7, 7, 0, 0);
  CreateToolbar(*panel_);
  // itemCache_ and layoutCallback_ are members, so they outlive this call and are reused by
  // OnSaveLayout, OnLoadLayout and the server.
  const LayoutViewControl layout = CreateLayoutView(*host_, *panel_, itemCache_, layoutCallback_);
  layoutViewHandle_ = layout.handle;
  layoutView_ = layout.view;
  CreateTextView(*panel_);
  panel_->FinishLayout();
  panel_->UpdateLayout();

  PanelDisplayRecord display;
  host_->PanelDisplayValues(&display);
  panel_->SetDisplayValues(0x2D1EC8, display.values[1], display.values[2], display.values[3], false, false);

  // This runs only after every control exists; textView_ may still be null if CreateTextView could
  // not obtain it.
  server_.Init(layoutView_, &itemCache_, textView_, sessionPort_, HostVersionText());
}

void DIDozIdadar::CreateToolbar(IPanel& panel) {
  const PanelControlArguments arguments{HostObjectType::ButtonBar, 0x17000, 0, 0, host_->ScaleSize(27), 0, 0, 0, 0};
  toolbarHandle_ = panel.AddControl(&arguments);
  toolbar_ = HostObject<IToolbar>(*host_, HostObjectType::Toolbar, toolbarHandle_);
  if (toolbar_ == nullptr) return;
  // The button bar is reached through the toolbar's own bar handle, not through the handle
  // AddControl returned.
  buttonBar_ = HostObject<IButtonBar>(*host_, HostObjectType::ButtonBar, toolbar_->BarHandle());
  toolbar_->SetImageList(host_->ImageList(1, true), true);
  // Commands are registered even without a button bar; only adding the buttons is skipped.
  for (const ToolbarCommand& entry : kToolbarCommands) {
    const std::uint32_t textKey = ToolbarTextKey(entry.id);
    ICommand* command = host_->CommandManager()->RegisterCommand(entry.id, entry.flags, textKey, textKey);
    if (buttonBar_ != nullptr) buttonBar_->AddCommand(command, entry.image);
  }
}

void DIDozIdadar::CreateTextView(IPanel& panel) {
  const PanelControlArguments arguments{HostObjectType::TextView, 0, 2, 0, host_->ScaleSize(100), 0, 0, 0, 0};
  textViewHandle_ = panel.AddControl(&arguments);
  textView_ = HostObject<IMultiDataTextView>(*host_, HostObjectType::TextView, textViewHandle_);
  if (textView_ == nullptr) return;
  textView_->ApplySettings(0x10000, 2);
  // sessionPort_ has already been range-checked by CreateHttpShareUI at this point.
  const std::string line = "Press 'START' to start listening on port " + std::to_string(sessionPort_) + "\n";
  textView_->AppendWideText(Platform::WidenBytes(line).c_str());
}

std::u16string DIDozIdadar::HostVersionText() const {
  HostInformationRecord record;
  host_->HostInfo(&record);
  std::u16string version;
  // Reads two bytes at a time from kVersionOffset and stops at a zero unit or when fewer than two
  // bytes remain. With an offset of 4 and a 10-byte buffer, it reads at 4, 6 and 8, then stops at
  // 10. memcpy avoids reading a misaligned char16_t.
  for (std::size_t at = HostInformationRecord::kVersionOffset; at + 1 < sizeof record.bytes; at += 2) {
    char16_t unit;
    std::memcpy(&unit, record.bytes + at, sizeof unit);
    if (unit == 0) break;
    version.push_back(unit);
  }
  return version;
}

void DIDozIdadar::OnStart() {
  if (server_.Start()) return;
  // The server's error text is converted leniently so that malformed bytes do not abort the
  // message.
  const std::u16string text = u"Could not start Web Access: " + Platform::Utf8ToUtf16Lenient(server_.lastError);
  host_->MessageBox(u"Web Access", text.c_str(), MessageBoxFlags::IconWarning);
}

// Dialogs of the panel's commands are owned by the panel's window (none before the panel exists).
Platform::Ui::WindowHandle DIDozIdadar::PanelWindow() const {
  // A zero handle gives the dialogs no owner window.
  return panel_ != nullptr ? static_cast<Platform::Ui::WindowHandle>(panelHandle_) : 0;
}

void DIDozIdadar::ShowOpenFailure(std::u16string_view text) {
  host_->MessageBox(u"Web Access", std::u16string(text).c_str(), MessageBoxFlags::IconError);
}

void DIDozIdadar::OnSessionSettings() {
  // Mirrors GetCommandState, which disables this command while the server runs.
  if (server_.IsRunning()) return;
  WebAccessSettingsDlg dialog(sessionPort_, sessionPassword_);
  const std::optional<int> result = dialog.RunModal(PanelWindow());
  // An empty result means the dialog could not open; Cancel or any other non-Ok result leaves
  // every setting as it was.
  if (!result) {
    ShowOpenFailure(WebAccessSettingsDlg::kOpenFailedText);
    return;
  }
  if (*result != MessageBoxResult::Ok) return;
  // The plugin's copies seed the next dialog and the panel text, while the server receives the
  // port and a UTF-8 password.
  sessionPort_ = dialog.Port();
  sessionPassword_ = dialog.Password();
  server_.port = dialog.Port();
  server_.password = dialog.PasswordUtf8();
}

void DIDozIdadar::OnSharingLink() {
  if (!server_.IsRunning()) return;
  std::vector<WebAccess::SharingAddress> addresses;
  // The server may have ended by itself since the check above; then there is nothing to offer.
  if (server_.IsRunning()) addresses = WebAccess::GetSharingAddresses(server_.port);
  // Only the host pointer is captured, not this.
  IHostApplication* host = host_;
  WebAccessSharingDlg dialog(
      std::move(addresses), !server_.password.empty(),
      [host](const std::u16string& url) { return host->CopyToClipboard(url.c_str()); },
      [](Platform::Ui::WindowHandle, const std::u16string& url) { return Platform::OpenUrlInBrowser(url); });
  if (!dialog.RunModal(PanelWindow())) ShowOpenFailure(WebAccessSharingDlg::kOpenFailedText);
}

void DIDozIdadar::OnTransfers() {
  WebAccess::WebServer& server = server_;
  // The lambdas hold a reference to the member server, which stays valid while the modal dialog
  // runs inside this scope.
  WebAccessTransfersDlg dialog([&server] { return server.GetServices().transfers->Snapshot(); },
                               [&server](std::uint64_t id) { server.CancelTransfer(id); });
  if (!dialog.RunModal(PanelWindow())) ShowOpenFailure(WebAccessTransfersDlg::kOpenFailedText);
}

// The :: qualifier selects the free function; an unqualified name would resolve to this member.
void DIDozIdadar::OnSaveLayout() {
  ::OnSaveLayout(*host_, layoutView_, layoutCallback_.get());
}

void DIDozIdadar::OnLoadLayout() {
  ::OnLoadLayout(*host_, layoutView_, layoutCallback_.get(), itemCache_);
}

// The flag pointer is passed straight through to CloseHttpShareUI.
int DIDozIdadar::Shutdown(std::uint8_t* flag) {
  return Guarded(1, [&] {
    CloseHttpShareUI(flag);
    return 1;
  });
}

// The server is stopped and detached before the views it was given are released, and the panel is
// destroyed only after its controls are released.
void DIDozIdadar::CloseHttpShareUI(const std::uint8_t* flag) {
  server_.Stop();
  server_.Detach();
  ReleaseHostObjects();
  if (host_ != nullptr) {
    host_->DestroyPanel(HostObjectType::Panel, panelHandle_);
    if (flag != nullptr && *flag != 0) {
      host_->ExtensionClosingWithPanel();
    } else {
      host_->ExtensionClosing();
    }
  }
}

// Each object is released only if present, then every pointer is cleared, so a second call
// releases nothing. The handles, including panelHandle_, are kept for DestroyPanel.
void DIDozIdadar::ReleaseHostObjects() {
  if (host_ == nullptr) return;
  const auto release = [&](int type, void* object) {
    if (object != nullptr) host_->ReleaseHostObject(type, object);
  };
  release(HostObjectType::FileWorkspaceView, layoutView_);
  release(HostObjectType::Toolbar, toolbar_);
  release(HostObjectType::TextView, textView_);
  release(HostObjectType::ButtonBar, buttonBar_);
  release(HostObjectType::Panel, panel_);
  layoutView_ = nullptr;
  toolbar_ = nullptr;
  textView_ = nullptr;
  buttonBar_ = nullptr;
  panel_ = nullptr;
}
