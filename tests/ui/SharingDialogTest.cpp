/*
 * Exercises the sharing-link dialog, which lists addresses in a combo box, shows the chosen URL
 * read-only with a status line and a QR code of it, and offers copy and open buttons. The fixture
 * gives the dialog a copy callback backed by an in-memory host clipboard and an open callback that
 * records each window and URL and returns openSucceeds. ExpectQrDrawing rebuilds the expected
 * pixels from the code, its origin and module size, and compares them with what RenderItem drew
 * for a given rectangle and canvas.
 */
#include <gtest/gtest.h>

#include "extension/ui/Resources.h"
#include "extension/ui/WebAccessSharingDlg.h"
#include "host/MemoryHostApplication.h"
#include "tests/ui/UiTestSupport.h"

namespace {

namespace Ui = Platform::Ui;
namespace Id = Resource::Control;
using WebAccess::SharingAddress;

const std::u16string kNetworkStatus = u"Scan with a phone connected to the same local network.";
const std::u16string kLocalStatus =
    u"This address works only on this computer. Choose a network address for phone sharing.";
// Appended to whichever status line is shown when the dialog is told a password is set.
const std::u16string kPasswordHint = u" Sign in as 'share' with the session password.";

std::vector<SharingAddress> Addresses() {
  // The third field marks an address that works only on this computer; choosing it switches the
  // status to kLocalStatus.
  return {{u"Ethernet - 192.168.1.20", u"http://192.168.1.20:9001/", false},
          {u"Wi-Fi - 10.0.0.5", u"http://10.0.0.5:9001/", false},
          {u"This computer only - 127.0.0.1", u"http://127.0.0.1:9001/", true}};
}

class SharingDialogTest : public UiTest::HeadlessFixture {
 protected:
  WebAccessSharingDlg MakeDialog(std::vector<SharingAddress> addresses, bool passwordSet = false) {
    return WebAccessSharingDlg(
        std::move(addresses), passwordSet,
        [this](const std::u16string& url) { return host.CopyToClipboard(url.c_str()); },
        [this](Ui::WindowHandle window, const std::u16string& url) {
          // Records every attempt, failing ones included, so tests can count them and check the
          // owner window passed in.
          opened.emplace_back(window, url);
          return openSucceeds;
        });
  }
  void Run(WebAccessSharingDlg& dialog, const std::function<void(WebAccessSharingDlg&)>& driver) {
    UiTest::RunWith<WebAccessSharingDlg>(dialog, driver);
  }

  QMHost::MemoryHostApplication host;
  std::vector<std::pair<Ui::WindowHandle, std::u16string>> opened;
  bool openSucceeds = true;
};

// Every pixel of the canvas: inside the item rectangle white, except the dark modules of the
// code, drawn as m x m squares from (left, top); outside the rectangle untouched.
void ExpectQrDrawing(const Ui::PixelCanvas& canvas, const Ui::PixelRect& rect, const qrcodegen::QrCode& code, int left,
                     int top, int m) {
  // Only the first five wrong pixels are reported one by one; the total still fails the test once
  // at the end.
  int mismatches = 0;
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      Ui::Colour expected = Ui::Colours::Unpainted;
      if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) {
        expected = Ui::Colours::White;
        // Pixels left of or above the code origin get module -1 and stay white, so an origin far
        // outside the rectangle, such as 1000 below, expects an all-white item.
        const int moduleX = x >= left ? (x - left) / m : -1;
        const int moduleY = y >= top ? (y - top) / m : -1;
        if (moduleX >= 0 && moduleY >= 0 && moduleX < code.getSize() && moduleY < code.getSize() &&
            code.getModule(moduleX, moduleY)) {
          expected = Ui::Colours::Black;
        }
      }
      if (canvas.At(x, y) != expected && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << canvas.At(x, y);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(SharingDialogTest, ListsTheAddressesAndShowsTheFirst) {
  WebAccessSharingDlg dialog = MakeDialog(Addresses());
  Run(dialog, [](WebAccessSharingDlg& d) {
    Ui::ComboBoxControl& list = d.ComboBox(Id::AddressList);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.EntryText(0), u"Ethernet - 192.168.1.20");
    EXPECT_EQ(list.EntryText(2), u"This computer only - 127.0.0.1");
    EXPECT_EQ(list.CurrentSelection(), 0);
    EXPECT_EQ(d.Item(Id::UrlEdit).Text(), u"http://192.168.1.20:9001/");
    EXPECT_TRUE(d.Item(Id::UrlEdit).IsReadOnly());
    EXPECT_EQ(d.Item(Id::StatusLabel).Text(), kNetworkStatus);
    EXPECT_TRUE(d.Item(Id::CopyButton).IsEnabled());
    EXPECT_TRUE(d.Item(Id::OpenButton).IsEnabled());
    EXPECT_NE(d.QrCode(), nullptr);
    EXPECT_EQ(d.CurrentUrl(), u"http://192.168.1.20:9001/");
    d.Item(Ui::CommandId::Ok).Click();
  });
  EXPECT_EQ(dialog.Addresses().size(), 3u);
}

TEST_F(SharingDialogTest, ChoosingAnAddressUpdatesUrlStatusAndCode) {
  WebAccessSharingDlg dialog = MakeDialog(Addresses(), true);
  Run(dialog, [](WebAccessSharingDlg& d) {
    EXPECT_EQ(d.Item(Id::StatusLabel).Text(), kNetworkStatus + kPasswordHint);
    // Taken before choosing, so the test proves exactly one repaint of the code item per change.
    const int repaints = d.Item(Id::QrCode).RepaintRequests();
    d.ComboBox(Id::AddressList).Choose(2);
    EXPECT_EQ(d.Item(Id::UrlEdit).Text(), u"http://127.0.0.1:9001/");
    EXPECT_EQ(d.Item(Id::StatusLabel).Text(), kLocalStatus + kPasswordHint);
    EXPECT_EQ(d.Item(Id::QrCode).RepaintRequests(), repaints + 1);
    // The dialog's code must match a fresh encoding of the new URL at Medium error correction,
    // module by module.
    const auto expected = qrcodegen::QrCode::encodeText("http://127.0.0.1:9001/", qrcodegen::QrCode::Ecc::MEDIUM);
    ASSERT_NE(d.QrCode(), nullptr);
    EXPECT_EQ(d.QrCode()->getSize(), expected.getSize());
    EXPECT_EQ(d.QrCode()->getErrorCorrectionLevel(), expected.getErrorCorrectionLevel());
    for (int y = 0; y < expected.getSize(); ++y) {
      for (int x = 0; x < expected.getSize(); ++x) ASSERT_EQ(d.QrCode()->getModule(x, y), expected.getModule(x, y));
    }
    d.PressEscape();
  });
}

TEST_F(SharingDialogTest, WithoutAddressesNothingCanBeCopiedOrOpened) {
  WebAccessSharingDlg dialog = MakeDialog({});
  Run(dialog, [](WebAccessSharingDlg& d) {
    EXPECT_EQ(d.ComboBox(Id::AddressList).CurrentSelection(), -1);
    EXPECT_EQ(d.Item(Id::UrlEdit).Text(), u"");
    EXPECT_EQ(d.Item(Id::StatusLabel).Text(), u"No sharing address is available.");
    EXPECT_FALSE(d.Item(Id::CopyButton).IsEnabled());
    EXPECT_FALSE(d.Item(Id::OpenButton).IsEnabled());
    EXPECT_EQ(d.QrCode(), nullptr);
    // Rendered at the control's own size; with no code the whole item is filled white.
    const auto canvas = d.RenderItem(Id::QrCode);
    ASSERT_TRUE(canvas);
    for (int y = 0; y < canvas->Height(); ++y) {
      for (int x = 0; x < canvas->Width(); ++x) ASSERT_EQ(canvas->At(x, y), Ui::Colours::White);
    }
    // Buttons that are disabled cannot be pressed; a command sent anyway finds no URL.
    d.SendCommand(Id::CopyButton);
    // SendCommand reaches the handler although the button is disabled; the status stays as it was
    // and the clipboard below stays empty.
    EXPECT_EQ(d.Item(Id::StatusLabel).Text(), u"No sharing address is available.");
  });
  EXPECT_FALSE(host.ClipboardText());
}

TEST_F(SharingDialogTest, CopyReportsWhetherTheClipboardTookTheLink) {
  WebAccessSharingDlg dialog = MakeDialog(Addresses());
  Run(dialog, [this](WebAccessSharingDlg& d) {
    d.ComboBox(Id::AddressList).Choose(1);
    EXPECT_TRUE(d.Item(Id::CopyButton).Click());
    EXPECT_EQ(d.Item(Id::StatusLabel).Text(), u"Link copied to the clipboard.");
    EXPECT_EQ(host.ClipboardText(), u"http://10.0.0.5:9001/");
    // With the clipboard refused, the copy callback fails and the status turns to the retry
    // message.
    host.SetClipboardAvailable(false);
    d.Item(Id::CopyButton).Click();
    EXPECT_EQ(d.Item(Id::StatusLabel).Text(), u"Could not copy the link. Please try again.");
  });
}

TEST_F(SharingDialogTest, OpenReportsOnlyFailure) {
  WebAccessSharingDlg dialog = MakeDialog(Addresses());
  Ui::WindowHandle window = 0;
  Run(dialog, [&](WebAccessSharingDlg& d) {
    window = d.Window();
    d.Item(Id::OpenButton).Click();
    // A successful open leaves the status line as it was; only a failed one replaces it.
    EXPECT_EQ(d.Item(Id::StatusLabel).Text(), kNetworkStatus);
    openSucceeds = false;
    d.Item(Id::OpenButton).Click();
    EXPECT_EQ(d.Item(Id::StatusLabel).Text(),
              u"Could not open the browser. Copy the link and paste it into a browser.");
  });
  ASSERT_EQ(opened.size(), 2u);
  // Both attempts were recorded; the first carries the dialog's own window and the first address's
  // URL.
  EXPECT_EQ(opened[0], std::make_pair(window, std::u16string(u"http://192.168.1.20:9001/")));
}

TEST_F(SharingDialogTest, TheCodeIsDrawnWithAFourModuleQuietZone) {
  WebAccessSharingDlg dialog = MakeDialog(Addresses());
  Run(dialog, [](WebAccessSharingDlg& d) {
    const qrcodegen::QrCode& code = *d.QrCode();
    // 25 bytes fit version 2 at level Medium: 25 modules, 33 with the quiet zone.
    ASSERT_EQ(code.getSize(), 25);

    // A square item of 100 pixels: modules of 3, a 99-pixel square starting at 0, code at 12.
    const auto square = d.RenderItem(Id::QrCode, {0, 0, 100, 100}, 100, 100);
    ASSERT_TRUE(square);
    // 100 / 33 = 3 pixels per module, 99 pixels in all, (100 - 99) / 2 = 0 spare before it, so the
    // code starts at 0 + 4 * 3 = 12.
    ExpectQrDrawing(*square, {0, 0, 100, 100}, code, 12, 12, 3);

    // A wide item away from the canvas origin: centred horizontally.
    const Ui::PixelRect wide{10, 5, 160, 105};
    const auto offset = d.RenderItem(Id::QrCode, wide, 200, 120);
    ASSERT_TRUE(offset);
    // The shorter side of 150 x 100 gives 3-pixel modules and 99 pixels; x = 10 + (150 - 99) / 2 +
    // 12 = 47 and y = 5 + (100 - 99) / 2 + 12 = 17.
    ExpectQrDrawing(*offset, wide, code, 47, 17, 3);

    // The control itself: 170 x 150 dialog units are 298 x 281 pixels; modules of 8.
    const auto control = d.RenderItem(Id::QrCode);
    ASSERT_TRUE(control);
    // 281 / 33 = 8 pixels per module, 264 pixels; x = (298 - 264) / 2 + 4 * 8 = 17 + 32 = 49 and y
    // = (281 - 264) / 2 + 32 = 8 + 32 = 40.
    ExpectQrDrawing(*control, {0, 0, 298, 281}, code, 49, 40, 8);
  });
}

TEST_F(SharingDialogTest, AnItemTooSmallForTheCodeAndItsQuietZoneStaysWhite) {
  WebAccessSharingDlg dialog = MakeDialog(Addresses());
  Run(dialog, [](WebAccessSharingDlg& d) {
    const qrcodegen::QrCode& code = *d.QrCode();
    const auto small = d.RenderItem(Id::QrCode, {0, 0, 32, 200}, 32, 200);
    ASSERT_TRUE(small);
    // 32 pixels cannot hold 33 modules of even one pixel, so the item gets a single white fill and
    // no modules.
    EXPECT_EQ(small->FillCount(), 1);
    ExpectQrDrawing(*small, {0, 0, 32, 200}, code, 1000, 1000, 1);

    const auto fits = d.RenderItem(Id::QrCode, {0, 0, 33, 33}, 33, 33);
    ASSERT_TRUE(fits);
    // 33 pixels give exactly one pixel per module, putting the code at 4, 4 after the quiet zone.
    ExpectQrDrawing(*fits, {0, 0, 33, 33}, code, 4, 4, 1);
  });
}

TEST_F(SharingDialogTest, ALinkTooLongForACodeCanStillBeCopied) {
  // 3008 bytes exceed what any QR code holds at Medium level, so no code can be made.
  const std::u16string url = u"http://" + std::u16string(3000, u'a') + u"/";
  WebAccessSharingDlg dialog = MakeDialog({{u"Long", url, false}});
  Run(dialog, [&](WebAccessSharingDlg& d) {
    EXPECT_EQ(d.QrCode(), nullptr);
    EXPECT_EQ(d.Item(Id::StatusLabel).Text(), u"Could not create the QR code. You can still copy or open the link.");
    EXPECT_EQ(d.Item(Id::UrlEdit).Text(), url);
    EXPECT_TRUE(d.Item(Id::CopyButton).Click());
    EXPECT_EQ(host.ClipboardText(), url);
  });
}

TEST_F(SharingDialogTest, ADialogThatCannotBeOpenedReportsNoEnd) {
  WebAccessSharingDlg dialog = MakeDialog(Addresses());
  Backend().FailNextWindowCreations(1);
  EXPECT_EQ(dialog.RunModal(), std::nullopt);
  EXPECT_EQ(WebAccessSharingDlg::kOpenFailedText, u"Could not open the sharing link dialog.");
}

}  // namespace
