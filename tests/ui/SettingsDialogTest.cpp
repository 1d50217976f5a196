/*
 * Drives the session settings dialog headlessly: each test builds a WebAccessSettingsDlg from a
 * port and password, runs it modally with a driver that reads, edits and ends it, then checks the
 * end command and the values the dialog keeps. Refused ports are seen through the backend's
 * recorded message boxes. Edited values replace the constructor's values only when OK ends the
 * dialog; Cancel and refused ports keep them.
 */
#include <gtest/gtest.h>

#include "extension/ui/Resources.h"
#include "extension/ui/WebAccessSettingsDlg.h"
#include "tests/ui/UiTestSupport.h"

namespace {

namespace Ui = Platform::Ui;
namespace Id = Resource::Control;

class SettingsDialogTest : public UiTest::HeadlessFixture {
 protected:
  std::optional<int> Run(WebAccessSettingsDlg& dialog, const std::function<void(WebAccessSettingsDlg&)>& driver) {
    return UiTest::RunWith<WebAccessSettingsDlg>(dialog, driver);
  }
};

TEST_F(SettingsDialogTest, ShowsTheSessionValuesAndLimitsThePassword) {
  // The owner is 1000 x 800 pixels, so centring the 490 x 255 dialog gives left (1000 - 490) / 2 =
  // 255 and top (800 - 255) / 2 = 272, rounded down.
  const Ui::WindowHandle owner = Backend().AddWindow({0, 0, 1000, 800});
  WebAccessSettingsDlg dialog(9001, u"secret");
  UiTest::RunWith<WebAccessSettingsDlg>(
      dialog,
      [&](WebAccessSettingsDlg& d) {
        EXPECT_EQ(d.Item(Id::PortEdit).Text(), u"9001");
        EXPECT_EQ(d.Item(Id::PasswordEdit).Text(), u"secret");
        EXPECT_EQ(d.Item(Id::PasswordEdit).TextLimit(), 128u);
        EXPECT_EQ(d.FocusedItem(), Id::PortEdit);
        // 280 x 136 dialog units in Segoe UI 9: 490 x 255 pixels, centred over the owner.
        EXPECT_EQ(d.WindowRect(), (Ui::PixelRect{255, 272, 745, 527}));
        d.PressEscape();
      },
      owner);
}

TEST_F(SettingsDialogTest, AcceptsPortsFrom1To65535) {
  // The last case shows that surrounding spaces are accepted, so " 443 " reads as 443.
  const std::pair<std::u16string, int> cases[] = {{u"1", 1}, {u"65535", 65535}, {u"8080", 8080}, {u" 443 ", 443}};
  for (const auto& [text, port] : cases) {
    WebAccessSettingsDlg dialog(9001, u"");
    const auto end = Run(dialog, [&](WebAccessSettingsDlg& d) {
      d.Item(Id::PortEdit).SetText(text);
      d.Item(Ui::CommandId::Ok).Click();
    });
    EXPECT_EQ(end, Ui::CommandId::Ok) << port;
    EXPECT_EQ(dialog.Port(), port);
  }
  EXPECT_TRUE(Backend().MessageBoxes().empty());
}

TEST_F(SettingsDialogTest, RefusesOtherPortsWithAWarningAndStaysOpen) {
  // Each text fails for its own reason: below the range, one past it, empty, not a number,
  // trailing letters, 4294967296 (2^32, beyond 32 bits), and a value beyond 64 bits that must not
  // wrap into range.
  for (const std::u16string port : {u"0", u"65536", u"", u"abc", u"80x", u"4294967296", u"99999999999999999999"}) {
    // Clears the recorded message boxes so that the count of one checked below belongs to this
    // case alone.
    Backend().Reset();
    WebAccessSettingsDlg dialog(9001, u"keep");
    bool stayedOpen = false;
    const auto end = Run(dialog, [&](WebAccessSettingsDlg& d) {
      d.Item(Id::PortEdit).SetText(port);
      d.Item(Id::PasswordEdit).SetText(u"changed");
      d.Item(Ui::CommandId::Ok).Click();
      // Read before Cancel is clicked, because after that click the dialog has ended either way.
      stayedOpen = !d.HasEnded();
      ASSERT_EQ(Backend().MessageBoxes().size(), 1u);
      const Ui::DialogMessageBox& box = Backend().MessageBoxes()[0];
      EXPECT_EQ(box.text, u"Enter a port between 1 and 65535.");
      EXPECT_EQ(box.caption, u"Web Access");
      EXPECT_EQ(box.flags, 0x30u);
      EXPECT_EQ(box.owner, d.Window());
      d.Item(Ui::CommandId::Cancel).Click();
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(end, Ui::CommandId::Cancel);
    EXPECT_EQ(dialog.Port(), 9001);
    EXPECT_EQ(dialog.Password(), u"keep");
  }
}

TEST_F(SettingsDialogTest, ThePortFieldTakesDigitsOnly) {
  WebAccessSettingsDlg dialog(9001, u"");
  Run(dialog, [](WebAccessSettingsDlg& d) {
    // Type goes through the edit's digits-only style and drops the letters, whereas SetText in the
    // test above put non-digits in directly.
    d.Item(Id::PortEdit).Type(u"8a0b8c0");
    EXPECT_EQ(d.Item(Id::PortEdit).Text(), u"8080");
    d.PressEnter();
  });
  EXPECT_EQ(dialog.Port(), 8080);
}

TEST_F(SettingsDialogTest, APasswordOf128CharactersIsKeptWholeAndTypingBeyondIsRefused) {
  WebAccessSettingsDlg dialog(9001, u"");
  const std::u16string typed(130, u'p');
  Run(dialog, [&](WebAccessSettingsDlg& d) {
    // Type returns how many characters the edit accepted: 128 of the 130.
    EXPECT_EQ(d.Item(Id::PasswordEdit).Type(typed), 128u);
    d.Item(Ui::CommandId::Ok).Click();
  });
  EXPECT_EQ(dialog.Password(), std::u16string(128, u'p'));
}

TEST_F(SettingsDialogTest, PasswordsReachTheServerAsUtf8AndEmptyMeansNone) {
  WebAccessSettingsDlg dialog(9001, u"old");
  Run(dialog, [](WebAccessSettingsDlg& d) {
    // Mixes a two-byte, a three-byte and a four-byte UTF-8 character; the last is a surrogate pair
    // in UTF-16.
    d.Item(Id::PasswordEdit).Type(u"p\u00e4ss \u20ac\U0001F511");
    d.Item(Ui::CommandId::Ok).Click();
  });
  EXPECT_EQ(dialog.PasswordUtf8(), "p\xC3\xA4ss \xE2\x82\xAC\xF0\x9F\x94\x91");

  WebAccessSettingsDlg cleared(9001, u"old");
  Run(cleared, [](WebAccessSettingsDlg& d) {
    d.Item(Id::PasswordEdit).Type(u"");
    d.Item(Ui::CommandId::Ok).Click();
  });
  // An empty password stays empty and does not fall back to the value given to the constructor.
  EXPECT_EQ(cleared.Password(), u"");
  EXPECT_EQ(cleared.PasswordUtf8(), "");
}

TEST_F(SettingsDialogTest, CancelKeepsTheSessionValues) {
  WebAccessSettingsDlg dialog(9001, u"secret");
  const auto end = Run(dialog, [](WebAccessSettingsDlg& d) {
    d.Item(Id::PortEdit).SetText(u"8080");
    d.Item(Id::PasswordEdit).SetText(u"other");
    d.Item(Ui::CommandId::Cancel).Click();
  });
  EXPECT_EQ(end, Ui::CommandId::Cancel);
  EXPECT_EQ(dialog.Port(), 9001);
  EXPECT_EQ(dialog.Password(), u"secret");
}

TEST_F(SettingsDialogTest, ADialogThatCannotBeOpenedReportsNoEnd) {
  WebAccessSettingsDlg prepared(9001, u"");
  // Two ways to fail: template preparation here and window creation below; both give no end
  // command, and no dialog loop runs.
  Ui::FailNextDialogPreparations(1);
  EXPECT_EQ(prepared.RunModal(), std::nullopt);
  WebAccessSettingsDlg created(9001, u"");
  Backend().FailNextWindowCreations(1);
  EXPECT_EQ(created.RunModal(), std::nullopt);
  EXPECT_EQ(Backend().DialogsRun(), 0);
  EXPECT_EQ(WebAccessSettingsDlg::kOpenFailedText, u"Could not open the session settings dialog.");
}

}  // namespace
