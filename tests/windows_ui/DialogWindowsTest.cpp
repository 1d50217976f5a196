// The extension's dialogs on real windows: each is opened from its resource, checked through
// window messages only, operated as a user would, and photographed for the record. Runs under
// Wine on a virtual display (script/test --windows) at the dots per inch the prefix is set to.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "extension/ui/PropertiesDlg.h"
#include "extension/ui/Resources.h"
#include "extension/ui/WebAccessSettingsDlg.h"
#include "extension/ui/WebAccessSharingDlg.h"
#include "extension/ui/WebAccessTransfersDlg.h"
#include "host/ExtensionLibrary.h"
#include "host/HostSession.h"
#include "host/MemoryHostApplication.h"
#include "host/win32/DesktopUser.h"
#include "platform/ui/Module.h"
#include "platform/ui/WindowBackend.h"
#include "tests/support/FreePort.h"
#include "web/server/SharingAddresses.h"
#include "web/transfers/TransferActivity.h"

namespace {

namespace Ui = Platform::Ui;
namespace Id = Resource::Control;
using namespace DesktopUser;

// Asks the whole-screen device context for its horizontal logical pixels per inch, for example 96
// at 100% scaling or 144 at 150%, and releases it so repeated calls hold no screen handle.
int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// Screenshots go to QM_UI_ARTIFACTS (a Windows path), named after the dialog and the dots per
// inch, so that the runs at 96 and 144 dpi leave separate pictures.
std::filesystem::path ArtifactPath(const std::wstring& name, const std::wstring& extension) {
  // When QM_UI_ARTIFACTS is unset the pictures land in the current directory.
  const wchar_t* folder = _wgetenv(L"QM_UI_ARTIFACTS");
  const std::filesystem::path directory = folder != nullptr ? folder : L".";
  // Does nothing if the folder already exists, and throws std::filesystem::filesystem_error if it
  // cannot be made.
  std::filesystem::create_directories(directory);
  // For example "settings" with "bmp" at 144 dpi becomes settings-144dpi.bmp inside the folder.
  return directory / (name + L"-" + std::to_wstring(ScreenDpi()) + L"dpi." + extension);
}

void Photograph(HWND window, const std::wstring& name) {
  const std::filesystem::path path = ArtifactPath(name, L"bmp");
  // EXPECT rather than ASSERT, so a failed capture is reported with its path but the dialog is
  // still operated and closed.
  EXPECT_TRUE(SaveScreenshot(window, path.wstring())) << path.string();
}

// The framework on real windows, with the dialogs' resources linked into this program, and a
// top-level window standing in for the host's share panel, which owns the dialogs.
class DialogWindowsTest : public ::testing::Test {
 protected:
  // Runs once before the suite: the module is attached before the backend is made, and the backend
  // is handed to the dialogs. release() moves ownership to the static pointer, which
  // TearDownTestSuite deletes.
  static void SetUpTestSuite() {
    Ui::AttachModule(0);
    // A null backend is kept as it is, so each test then stops at the check in SetUp instead of
    // crashing.
    backend_ = Ui::CreateWindowBackend().release();
    Ui::SetDialogBackend(backend_);
  }
  // The reverse of set-up: the dialogs are detached from the backend before it is deleted, so they
  // never hold a dangling pointer, and only then is the module detached.
  static void TearDownTestSuite() {
    Ui::SetDialogBackend(nullptr);
    delete backend_;
    Ui::DetachModule();
  }
  void SetUp() override {
    ASSERT_NE(backend_, nullptr) << "no display to show the dialogs on";
    // Unloading the extension library tears its module state down; the dialogs of this program
    // come from its own resources.
    if (!Ui::IsModuleAttached()) Ui::AttachModule(0);
    // The system STATIC class needs no registration of its own; the window is shown so that the
    // dialogs it owns appear on the display.
    panel_ = CreateWindowExW(0, L"STATIC", L"Share panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 1100, 900, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(panel_, nullptr);
  }
  // Each test gets a fresh owner, so a disabled or destroyed panel cannot carry over into the next
  // test.
  void TearDown() override { DestroyWindow(panel_); }
  // Gives the panel to the framework in its own handle type.
  Ui::WindowHandle Panel() const { return reinterpret_cast<Ui::WindowHandle>(panel_); }

  HWND panel_ = nullptr;
  // Static and inline, so every test in the suite shares the one backend that is defined here in
  // the class.
  static inline Ui::DialogBackend* backend_ = nullptr;
};

TEST_F(DialogWindowsTest, PropertiesShowTheNameReadOnlyAndReturnTheCheckBoxes) {
  // Upload starts allowed and download refused, as the checks on the window below confirm.
  PropertiesDlg dialog(u"Holiday photos", true, false);
  std::optional<int> result;
  // The first function blocks in the dialog's modal loop and keeps its result; the second acts as
  // the user on the real window until that loop ends.
  RunWithUser([&] { result = dialog.RunModal(Panel()); },
              [&] {
                HWND window = WaitForDialog(L"Web Access - Share Properties");
                ASSERT_NE(window, nullptr);
                EXPECT_EQ(GetWindow(window, GW_OWNER), panel_);
                EXPECT_FALSE(IsWindowEnabled(panel_)) << "a modal dialog disables its owner";
                EXPECT_EQ(ItemText(window, Id::NameEdit), L"Holiday photos");
                // The name is shown but cannot be edited.
                EXPECT_NE(Style(window, Id::NameEdit) & ES_READONLY, 0);
                EXPECT_TRUE(IsChecked(window, Id::UploadCheck));
                EXPECT_FALSE(IsChecked(window, Id::DownloadCheck));
                EXPECT_EQ(ItemText(window, Id::UploadCheck), L"Upload");
                EXPECT_EQ(ItemText(window, Id::DownloadCheck), L"Download");
                EXPECT_EQ(ItemText(window, IDOK), L"OK");
                EXPECT_EQ(ItemText(window, IDCANCEL), L"Cancel");
                Photograph(window, L"properties");
                Click(window, Id::UploadCheck);
                Click(window, Id::DownloadCheck);
                // Waits until the second click has landed, so that OK reads both toggled boxes.
                EXPECT_TRUE(WaitUntil([&] { return IsChecked(window, Id::DownloadCheck); }));
                Click(window, IDOK);
              });
  // Both boxes have flipped, so the dialog reports the opposite of what it was given.
  EXPECT_EQ(result, Ui::CommandId::Ok);
  EXPECT_FALSE(dialog.UploadAllowed());
  EXPECT_TRUE(dialog.DownloadAllowed());
  // Once the modal loop has ended the panel takes input again.
  EXPECT_TRUE(IsWindowEnabled(panel_)) << "the owner is enabled again";
}

TEST_F(DialogWindowsTest, SettingsRefuseAPortOutOfRangeAndTakeAValidOne) {
  WebAccessSettingsDlg dialog(9001, u"old secret");
  std::optional<int> result;
  std::vector<std::wstring> warning;
  RunWithUser([&] { result = dialog.RunModal(Panel()); },
              [&] {
                HWND window = WaitForDialog(L"Web Access - Session Settings");
                ASSERT_NE(window, nullptr);
                EXPECT_EQ(ItemText(window, Id::PortEdit), L"9001");
                EXPECT_EQ(ItemText(window, Id::PasswordEdit), L"old secret");
                // The port field accepts digits only and the password field masks its text.
                EXPECT_NE(Style(window, Id::PortEdit) & ES_NUMBER, 0);
                EXPECT_NE(Style(window, Id::PasswordEdit) & ES_PASSWORD, 0);
                // The password field accepts at most 128 characters.
                EXPECT_EQ(SendMessageW(GetDlgItem(window, Id::PasswordEdit), EM_GETLIMITTEXT, 0, 0), 128);
                Photograph(window, L"settings");

                // 65536 is one past the largest 16-bit port, so OK must raise a warning instead of
                // closing the dialog.
                TypeText(window, Id::PortEdit, L"65536");
                Click(window, IDOK);
                HWND box = WaitForDialog(L"Web Access");
                ASSERT_NE(box, nullptr) << "no warning for port 65536";
                // The warning box is owned by the settings dialog, not by the panel.
                EXPECT_EQ(GetWindow(box, GW_OWNER), window);
                // The texts are kept here and checked after the dialog has closed, outside the
                // user's function.
                warning = StaticTexts(box);
                Photograph(box, L"settings-warning");
                // Posted rather than sent, so the user side does not wait on the box; IDOK
                // dismisses it.
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
                EXPECT_TRUE(IsWindowVisible(window)) << "the dialog stays open after the warning";

                // 65535, the upper bound, is accepted. The password's non-ASCII letter and space
                // check that the text reaches Password() unchanged.
                TypeText(window, Id::PortEdit, L"65535");
                TypeText(window, Id::PasswordEdit, L"p\u00e4ss word");
                Click(window, IDOK);
              });
  // The warning is searched for among every static text of the box, so other statics in it do not
  // matter.
  EXPECT_NE(std::find(warning.begin(), warning.end(), L"Enter a port between 1 and 65535."), warning.end());
  EXPECT_EQ(result, Ui::CommandId::Ok);
  EXPECT_EQ(dialog.Port(), 65535);
  EXPECT_EQ(dialog.Password(), u"p\u00e4ss word");
}

// The stand-in host drives dialogs through the framework from inside the modal loop; what its
// driver does must show in the real windows before the user takes over.
TEST_F(DialogWindowsTest, WhatADriverDoesShowsInTheWindows) {
  // Starts with an empty password, so the text seen in the window can only have come from the
  // driver.
  WebAccessSettingsDlg dialog(9001, u"");
  // The driver stays on the shared backend until it is cleared below; if it were left in place it
  // would also run in later tests.
  backend_->SetDriver([](Ui::Dialog& running) {
    running.Item(Id::PortEdit).Type(u"8080");
    running.Item(Id::PasswordEdit).Type(u"from the host");
  });
  std::optional<int> result;
  RunWithUser([&] { result = dialog.RunModal(Panel()); },
              [&] {
                HWND window = WaitForDialog(L"Web Access - Session Settings");
                ASSERT_NE(window, nullptr);
                // The driver's typing is already visible before the user does anything.
                EXPECT_EQ(ItemText(window, Id::PortEdit), L"8080");
                EXPECT_EQ(ItemText(window, Id::PasswordEdit), L"from the host");
                Click(window, IDOK);
              });
  // This still runs after a failed assertion in the user's function, because that assertion only
  // leaves the function.
  backend_->SetDriver(nullptr);
  EXPECT_EQ(result, Ui::CommandId::Ok);
  EXPECT_EQ(dialog.Port(), 8080);
  EXPECT_EQ(dialog.Password(), u"from the host");
}

TEST_F(DialogWindowsTest, SharingLinkListsTheAddressesAndDrawsTheQrCodeOfTheChosenOne) {
  const std::vector<WebAccess::SharingAddress> addresses{
      {u"Ethernet - 192.168.1.20", u"http://192.168.1.20:9001/", false},
      {u"This computer only - 127.0.0.1", u"http://127.0.0.1:9001/", true}};
  std::vector<std::u16string> copied;
  // The copy handler records the address and reports success. The open handler always reports
  // failure, so the status line has to show the browser message.
  WebAccessSharingDlg dialog(
      addresses, true,
      [&](const std::u16string& url) {
        copied.push_back(url);
        return true;
      },
      [](Ui::WindowHandle, const std::u16string&) { return false; });
  // The script decodes the QR code from the screenshot and compares it with this address.
  std::ofstream(ArtifactPath(L"sharing-link-address", L"txt")) << "http://192.168.1.20:9001/";
  RunWithUser(
      [&] { dialog.RunModal(Panel()); },
      [&] {
        HWND window = WaitForDialog(L"Web Access - Sharing Link");
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(ComboCount(window, Id::AddressList), 2);
        EXPECT_EQ(ComboEntry(window, Id::AddressList, 0), L"Ethernet - 192.168.1.20");
        EXPECT_EQ(ComboEntry(window, Id::AddressList, 1), L"This computer only - 127.0.0.1");
        // The first address is chosen at the start, and the link field shows its URL.
        EXPECT_EQ(ComboSelection(window, Id::AddressList), 0);
        EXPECT_EQ(ItemText(window, Id::UrlEdit), L"http://192.168.1.20:9001/");
        EXPECT_EQ(ItemText(window, Id::StatusLabel),
                  L"Scan with a phone connected to the same local network. Sign in as 'share' with the "
                  L"session password.");
        EXPECT_TRUE(IsItemEnabled(window, Id::CopyButton));
        EXPECT_TRUE(IsItemEnabled(window, Id::OpenButton));
        Photograph(window, L"sharing-link");

        Click(window, Id::CopyButton);
        // The status text changes only after the click has been handled, hence the wait.
        EXPECT_TRUE(WaitUntil([&] { return ItemText(window, Id::StatusLabel) == L"Link copied to the clipboard."; }));
        Click(window, Id::OpenButton);
        EXPECT_TRUE(WaitUntil([&] {
          return ItemText(window, Id::StatusLabel) ==
                 L"Could not open the browser. Copy the link and paste it into a browser.";
        }));

        // Choosing the loopback entry must update the link and the status line by the time Choose
        // returns, since these checks do not wait.
        Choose(window, Id::AddressList, 1);
        EXPECT_EQ(ItemText(window, Id::UrlEdit), L"http://127.0.0.1:9001/");
        EXPECT_EQ(ItemText(window, Id::StatusLabel),
                  L"This address works only on this computer. Choose a network address for phone sharing. "
                  L"Sign in as 'share' with the session password.");
        Photograph(window, L"sharing-link-loopback");
        Click(window, IDOK);
      });
  // Exactly one copy, of the first address; opening the browser copies nothing.
  EXPECT_EQ(copied, std::vector<std::u16string>{u"http://192.168.1.20:9001/"});
}

TEST_F(DialogWindowsTest, TransfersShowTheRegistryAndCancelTheSelectedTransfer) {
  WebAccess::TransferActivity registry;
  // 1048576 bytes is 1 MiB and 524288 is 512 KiB, while 3072 and 1536 are 3.0 and 1.5 KiB, which
  // gives the progress texts expected below.
  const std::uint64_t download =
      registry.Begin(WebAccess::TransferDirection::Download, "192.168.1.31", u"holiday.mp4", 1048576);
  const std::uint64_t upload = registry.Begin(WebAccess::TransferDirection::Upload, "192.168.1.44", u"notes.txt", 3072);
  registry.UpdateProgress(download, 524288);
  registry.UpdateProgress(upload, 1536);
  // The dialog reads the registry only through snapshots and cancels only through this callback.
  WebAccessTransfersDlg dialog([&] { return registry.Snapshot(); },
                               [&](std::uint64_t id) { registry.RequestCancel(id); });
  // Read here so that the expected column widths follow the prefix's dots per inch.
  const int dpi = ScreenDpi();
  RunWithUser([&] { dialog.RunModal(Panel()); },
              [&] {
                HWND window = WaitForDialog(L"Web Access - Active Transfers");
                ASSERT_NE(window, nullptr);
                const std::vector<std::pair<std::wstring, int>> columns{
                    {L"Client IP", 130}, {L"Direction", 80}, {L"File", 230}, {L"Progress", 160}, {L"Speed", 100}};
                ASSERT_EQ(ListColumnCount(window, Id::TransferList), 5);
                for (int column = 0; column < 5; ++column) {
                  EXPECT_EQ(ListColumnCaption(window, Id::TransferList, column), columns[column].first);
                  // Widths are given at 96 dpi and scaled with rounding, for example 130 at 144
                  // dpi is MulDiv(130, 144, 96) = 195.
                  EXPECT_EQ(ListColumnWidth(window, Id::TransferList, column), MulDiv(columns[column].second, dpi, 96));
                }
                ASSERT_EQ(ListRowCount(window, Id::TransferList), 2);
                EXPECT_EQ(ListCell(window, Id::TransferList, 0, 0), L"192.168.1.31");
                EXPECT_EQ(ListCell(window, Id::TransferList, 0, 1), L"Download");
                EXPECT_EQ(ListCell(window, Id::TransferList, 0, 2), L"holiday.mp4");
                EXPECT_EQ(ListCell(window, Id::TransferList, 0, 3), L"512.0 KiB / 1.0 MiB");
                EXPECT_EQ(ListCell(window, Id::TransferList, 1, 1), L"Upload");
                EXPECT_EQ(ListCell(window, Id::TransferList, 1, 3), L"1.5 KiB / 3.0 KiB");
                EXPECT_EQ(ItemText(window, Id::TransferNote),
                          L"Downloads show bytes sent. Cancellation stops the next write; a pending network write "
                          L"may take time.");
                // With no row selected there is nothing to cancel, so the button is disabled.
                EXPECT_FALSE(IsItemEnabled(window, Id::CancelTransferButton)) << "nothing is selected";

                SelectListRow(window, Id::TransferList, 0);
                EXPECT_TRUE(WaitUntil([&] { return IsItemEnabled(window, Id::CancelTransferButton); }));
                Photograph(window, L"transfers");

                Click(window, Id::CancelTransferButton);
                // Once cancelled, the row shows Cancelling... and the button turns off again,
                // since the transfer cannot be cancelled twice.
                EXPECT_TRUE(WaitUntil([&] { return ListCell(window, Id::TransferList, 0, 3) == L"Cancelling..."; }));
                EXPECT_FALSE(IsItemEnabled(window, Id::CancelTransferButton));
                EXPECT_EQ(ListSelectedRow(window, Id::TransferList), 0) << "the selection stays with the transfer";
                // After the cancel request the next progress report returns false, which tells the
                // running download to stop.
                EXPECT_FALSE(registry.UpdateProgress(download, 600000)) << "the running download is told to stop";

                // The refresh timer keeps the list current: the upload finishes and its row goes.
                registry.Remove(upload);
                // Nothing in the window is touched here; only the dialog's own refresh can shrink
                // the list.
                EXPECT_TRUE(WaitUntil([&] { return ListRowCount(window, Id::TransferList) == 1; }));
                registry.Remove(download);
                // When the last transfer is gone, the note is replaced by the empty-list text.
                EXPECT_TRUE(WaitUntil([&] { return ItemText(window, Id::TransferNote) == L"No active transfers."; }));
                Photograph(window, L"transfers-empty");
                Click(window, IDOK);
              });
}

// The road the host takes: the extension library loaded through its exports, its share panel
// built, sharing started, and the Sharing Link command opening the real dialog from the
// library's own resources with the machine's sharing addresses.
TEST_F(DialogWindowsTest, TheExtensionsSharingLinkCommandShowsTheFirstSharingAddress) {
  constexpr int kSharingLinkCommand = 35005;
  // A port that is free now, so that sharing can start on it.
  const int port = TestSupport::FindFreePort();
  ASSERT_GT(port, 0);
  // The expected list is built with the same port the extension is given; if it were empty, the
  // checks on the list would prove nothing.
  const std::vector<WebAccess::SharingAddress> expected = WebAccess::GetSharingAddresses(port);
  ASSERT_FALSE(expected.empty());

  QMHost::MemoryHostApplication host;
  // The port is handed to the extension through the host's configuration.
  host.Config().SetInteger(u"config/general/port", u"value", port);
  // The shipped extension folder when given (QM_EXTENSION_FOLDER), as the file manager loads
  // it; the library beside this program otherwise. Either way the extension shows the dialog
  // on windows of its own making: this program's dialog backend is not the library's.
  const char* folder = std::getenv("QM_EXTENSION_FOLDER");
  QMHost::ExtensionLibrary library(folder != nullptr ? QMHost::ExtensionLibrary::PathIn(folder)
                                                     : QMHost::ExtensionLibrary::DefaultPath());
  // Declared after the library, so it is destroyed before the library is unloaded.
  QMHost::ExtensionLibrary::PluginPtr plugin = library.CreatePlugin();
  QMHost::HostSession session(host, *plugin);
  session.OpenPanel();
  // StartSharing must return no value.
  ASSERT_EQ(session.StartSharing(), std::nullopt);

  // Each UTF-16 unit is copied into a char, which carries an ASCII URL unchanged.
  std::ofstream(ArtifactPath(L"sharing-link-extension-address", L"txt"))
      << std::string(expected.front().url.begin(), expected.front().url.end());
  RunWithUser(
      [&] {
        std::intptr_t result = 0;
        // The command's result is written through the pointer and not checked; the dialog itself
        // is the outcome under test.
        plugin->OnMessage(kSharingLinkCommand, 0, 0, &result);
      },
      [&] {
        HWND window = WaitForDialog(L"Web Access - Sharing Link");
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(ComboCount(window, Id::AddressList), static_cast<int>(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
          const std::u16string& label = expected[i].label;
          // wchar_t is 16 bits on Windows, so the label is copied unit for unit.
          EXPECT_EQ(ComboEntry(window, Id::AddressList, static_cast<int>(i)), std::wstring(label.begin(), label.end()));
        }
        const std::u16string& url = expected.front().url;
        EXPECT_EQ(ItemText(window, Id::UrlEdit), std::wstring(url.begin(), url.end()));
        Photograph(window, L"sharing-link-extension");
        Click(window, IDOK);
      });
  // Sharing is stopped and the session shut down before the plugin and the library are destroyed.
  session.StopSharing();
  session.Shutdown();
}

}  // namespace
