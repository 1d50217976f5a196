// The extension as the file manager sees it: libqmwebaccess.so loaded through its three
// exports, one plugin created with Create, driven by the in-memory host and deleted with
// Delete when the test ends. Nothing here reaches into the library except through those.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/DialogUser.h"
#include "host/ExtensionLibrary.h"
#include "host/HostSession.h"
#include "host/MemoryHostApplication.h"
#include "host/MemoryTextView.h"
#include "platform/Text.h"
#include "platform/ui/HeadlessBackend.h"
#include "tests/support/Sharing.h"
#include "tests/support/TempDir.h"
#include "web/http/testing/HttpTestClient.h"

namespace ExtensionTest {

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

inline constexpr std::intptr_t kEnabled = 1;
inline constexpr std::intptr_t kDisabled = 4;

// The library holds unique symbols and so stays loaded once opened; one load serves the program.
inline QMHost::ExtensionLibrary& Library() {
  static QMHost::ExtensionLibrary library(QM_EXTENSION_PATH);
  return library;
}

// What OnMessage returned and what it left in the result it was given.
struct Answer {
  int handled;
  std::intptr_t result;
};

// A result value the plugin never writes, to see whether it wrote one.
inline constexpr std::intptr_t kUntouched = 0x5A5A;

class PluginFixture : public ::testing::Test {
 protected:
  void SetUp() override { Platform::Ui::HeadlessBackend::Instance().Reset(); }
  void TearDown() override { Platform::Ui::HeadlessBackend::Instance().Reset(); }

  Answer Send(int code, std::intptr_t second = 0) {
    std::intptr_t result = kUntouched;
    const int handled = plugin->OnMessage(code, 0, second, &result);
    return {handled, result};
  }
  Answer StateOf(int commandId) { return Send(Message::CommandState, commandId); }
  bool IsRunning() { return StateOf(Command::Stop).result == kEnabled; }

  // The port the host configuration offers the panel; nothing is set for std::nullopt.
  void OpenPanel(std::optional<int> configuredPort) {
    if (configuredPort) host.Config().SetInteger(u"config/general/port", u"value", *configuredPort);
    session.OpenPanel();
  }

  // Opens the panel on a free port from the host configuration and starts sharing.
  void OpenPanelAndStartSharing() {
    port = TestSupport::FindFreePort();
    ASSERT_NE(port, 0);
    OpenPanel(port);
    if (!session.StartSharing()) return;
    StartSharingOnFreePort();
  }

  // A port taken between the probe and the start is replaced through the Session Settings
  // dialog, as a user would do.
  void StartSharingOnFreePort() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port = TestSupport::FindFreePort();
      ASSERT_NE(port, 0);
      ChangeSessionPort(port);
      if (!session.StartSharing()) return;
    }
    FAIL() << "sharing did not start";
  }

  // The extension's dialogs are its own: real windows on Windows, which the test works as a
  // desktop user would, and the shared headless framework elsewhere.
  void ChangeSessionPort(int newPort) {
    constexpr int kPortEdit = 1010;
    QMHost::RunDialogCommand(
        u"Web Access - Session Settings", [&] { Send(Command::SessionSettings); },
        [&](QMHost::DialogUser& dialog) {
          dialog.TypeText(kPortEdit, Platform::WidenBytes(std::to_string(newPort)));
          dialog.Close(QMHost::kOkButton);
        });
  }

  // The activity log as UTF-8 lines, without their line feeds.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    if (host.TextView() == nullptr) return lines;
    for (const std::u16string& line : host.TextView()->Lines()) lines.push_back(TestSupport::U8(line));
    return lines;
  }
  std::size_t CountLogLines(const std::string& text) const {
    const std::vector<std::string> lines = LogLines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
  }

  WebAccess::Http::Testing::HttpReply Get(const std::string& target) const {
    return WebAccess::Http::Testing::HttpTestClient::Get(port, target);
  }

  // Declared first so that it outlives the plugin, as the file manager outlives its extensions.
  QMHost::MemoryHostApplication host;
  QMHost::ExtensionLibrary::PluginPtr plugin{Library().CreatePlugin()};
  QMHost::HostSession session{host, *plugin};
  std::uint16_t port = 0;
};

}  // namespace ExtensionTest
