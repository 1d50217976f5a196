// The Sharing Link dialog: the user picks one of the machine's sharing addresses, copies its
// URL, opens it in the browser or scans it from the QR code drawn in the dialog. Fill it with
// the addresses (best first, loopback last), whether a session password is set, and the copy
// and open actions; then run it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qrcodegen.hpp>

#include "platform/ui/Dialog.h"
#include "web/server/SharingAddresses.h"

class WebAccessSharingDlg final : public Platform::Ui::Dialog {
 public:
  // Puts the URL on the clipboard; true on success.
  using CopyAction = std::function<bool(const std::u16string& url)>;
  // Opens the URL in the browser, for the dialog's window; true on success.
  using OpenAction = std::function<bool(Platform::Ui::WindowHandle dialogWindow, const std::u16string& url)>;

  // For the plugin's message box when the dialog cannot be opened.
  static constexpr std::u16string_view kOpenFailedText = u"Could not open the sharing link dialog.";

  WebAccessSharingDlg(std::vector<WebAccess::SharingAddress> addresses, bool passwordSet, CopyAction copy,
                      OpenAction open);

  const std::vector<WebAccess::SharingAddress>& Addresses() const { return addresses_; }
  // The URL of the chosen address; empty when none is chosen.
  const std::u16string& CurrentUrl() const { return currentUrl_; }
  // The QR code of the current URL; null when there is none.
  const qrcodegen::QrCode* QrCode() const { return qrCode_ ? &*qrCode_ : nullptr; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int notifyCode) override;
  bool OnDrawItem(const Platform::Ui::DrawItem& item) override;

 private:
  void Update();
  void CopyUrl();
  void OpenUrl();
  void Draw(const Platform::Ui::DrawItem& item) const;

  std::vector<WebAccess::SharingAddress> addresses_;
  bool passwordSet_;
  CopyAction copy_;
  OpenAction open_;
  std::u16string currentUrl_;
  std::optional<qrcodegen::QrCode> qrCode_;
};
