#include "extension/ui/WebAccessSharingDlg.h"

#include <algorithm>

#include "extension/ui/Resources.h"

namespace Ui = Platform::Ui;
namespace Id = Resource::Control;

namespace {

// Modules of white around the code on every side, as scanners expect.
constexpr int kQuietZoneModules = 4;

std::string NarrowUnits(const std::u16string& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (const char16_t unit : text) narrow.push_back(static_cast<char>(unit & 0xFF));
  return narrow;
}

}  // namespace

WebAccessSharingDlg::WebAccessSharingDlg(std::vector<WebAccess::SharingAddress> addresses, bool passwordSet,
                                         CopyAction copy, OpenAction open)
    : Dialog(Resource::SharingTemplate()),
      addresses_(std::move(addresses)),
      passwordSet_(passwordSet),
      copy_(std::move(copy)),
      open_(std::move(open)) {}

bool WebAccessSharingDlg::OnInitDialog() {
  CenterWindow();
  Ui::ComboBoxControl& list = ComboBox(Id::AddressList);
  for (const WebAccess::SharingAddress& address : addresses_) list.AddString(address.label);
  list.SetCurrentSelection(0);
  Update();
  return true;
}

bool WebAccessSharingDlg::OnCommand(int id, int notifyCode) {
  switch (id) {
    case Ui::CommandId::Ok:
    case Ui::CommandId::Cancel:
      EndDialog(id);
      return true;
    case Id::AddressList:
      if (notifyCode != Ui::Notification::ComboSelectionChange) return false;
      Update();
      return true;
    case Id::CopyButton:
      if (notifyCode != Ui::Notification::ButtonClicked) return false;
      CopyUrl();
      return true;
    case Id::OpenButton:
      if (notifyCode != Ui::Notification::ButtonClicked) return false;
      OpenUrl();
      return true;
    default:
      return false;
  }
}

bool WebAccessSharingDlg::OnDrawItem(const Ui::DrawItem& item) {
  if (item.controlId != Id::QrCode) return false;
  Draw(item);
  return true;
}

void WebAccessSharingDlg::Update() {
  const int index = ComboBox(Id::AddressList).CurrentSelection();
  qrCode_.reset();
  currentUrl_.clear();
  std::u16string status = u"No sharing address is available.";

  if (index >= 0 && static_cast<std::size_t>(index) < addresses_.size()) {
    const WebAccess::SharingAddress& address = addresses_[static_cast<std::size_t>(index)];
    currentUrl_ = address.url;
    status = address.localOnly
                 ? u"This address works only on this computer. Choose a network address for phone sharing."
                 : u"Scan with a phone connected to the same local network.";
    if (passwordSet_) status += u" Sign in as 'share' with the session password.";
    try {
      qrCode_ = qrcodegen::QrCode::encodeText(NarrowUnits(currentUrl_).c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
    } catch (...) {
      status = u"Could not create the QR code. You can still copy or open the link.";
    }
  }

  Item(Id::UrlEdit).SetText(currentUrl_);
  Item(Id::StatusLabel).SetText(status);
  Item(Id::CopyButton).Enable(!currentUrl_.empty());
  Item(Id::OpenButton).Enable(!currentUrl_.empty());
  Item(Id::QrCode).Invalidate();
}

void WebAccessSharingDlg::CopyUrl() {
  if (currentUrl_.empty() || !copy_) return;
  Item(Id::StatusLabel)
      .SetText(copy_(currentUrl_) ? u"Link copied to the clipboard." : u"Could not copy the link. Please try again.");
}

void WebAccessSharingDlg::OpenUrl() {
  if (currentUrl_.empty() || !open_) return;
  if (!open_(Window(), currentUrl_)) {
    Item(Id::StatusLabel).SetText(u"Could not open the browser. Copy the link and paste it into a browser.");
  }
}

void WebAccessSharingDlg::Draw(const Ui::DrawItem& item) const {
  item.dc.FillRect(item.rect, Ui::StockBrush::White);
  if (!qrCode_) return;

  const int modules = qrCode_->getSize();
  const int span = modules + 2 * kQuietZoneModules;
  const int width = item.rect.Width();
  const int height = item.rect.Height();
  const int side = std::min(width, height);
  const int moduleSize = side / span;
  if (moduleSize < 1) return;

  const int drawn = side - side % span;
  const int left = item.rect.left + (width - drawn) / 2 + kQuietZoneModules * moduleSize;
  const int top = item.rect.top + (height - drawn) / 2 + kQuietZoneModules * moduleSize;
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      if (!qrCode_->getModule(x, y)) continue;
      item.dc.FillRect(
          {left + x * moduleSize, top + y * moduleSize, left + (x + 1) * moduleSize, top + (y + 1) * moduleSize},
          Ui::StockBrush::Black);
    }
  }
}
