#include "extension/ui/WebAccessSettingsDlg.h"

#include <cstdint>
#include <optional>

#include "extension/ui/Resources.h"
#include "platform/Text.h"

namespace Ui = Platform::Ui;
namespace Id = Resource::Control;

namespace {

// An unsigned decimal number, blanks around it allowed; nothing for anything else or for a
// value beyond 32 bits.
std::optional<std::uint32_t> ParseUnsigned(std::u16string_view text) {
  const auto first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(u' ') - first + 1);
  std::uint64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Overwrites the text in place before it is freed, so that the password does not linger in
// released memory.
void Wipe(std::u16string& text) {
  volatile char16_t* units = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) units[i] = u'\0';
  text.clear();
}

}  // namespace

WebAccessSettingsDlg::WebAccessSettingsDlg(int port, std::u16string password)
    : Dialog(Resource::SettingsTemplate()), port_(port), password_(std::move(password)) {}

WebAccessSettingsDlg::~WebAccessSettingsDlg() {
  Wipe(password_);
}

std::string WebAccessSettingsDlg::PasswordUtf8() const {
  return Platform::Utf16ToUtf8Lenient(password_);
}

bool WebAccessSettingsDlg::OnInitDialog() {
  CenterWindow();
  Item(Id::PortEdit).SetText(Platform::WidenBytes(std::to_string(static_cast<std::uint32_t>(port_))));
  Item(Id::PasswordEdit).SetText(password_);
  Item(Id::PasswordEdit).LimitText(kMaxPasswordLength);
  return true;
}

bool WebAccessSettingsDlg::OnCommand(int id, int) {
  switch (id) {
    case Ui::CommandId::Ok:
      Accept();
      return true;
    case Ui::CommandId::Cancel:
      EndDialog(Ui::CommandId::Cancel);
      return true;
    default:
      return false;
  }
}

void WebAccessSettingsDlg::Accept() {
  const std::optional<std::uint32_t> port = ParseUnsigned(Item(Id::PortEdit).Text());
  if (!port || *port < 1 || *port > 65535) {
    ShowMessageBox(u"Enter a port between 1 and 65535.", u"Web Access", Ui::MessageBoxFlags::IconWarning);
    return;
  }
  std::u16string typed = Item(Id::PasswordEdit).Text(kMaxPasswordLength + 1);
  Wipe(password_);
  password_ = typed;
  port_ = static_cast<int>(*port);
  Wipe(typed);
  EndDialog(Ui::CommandId::Ok);
}
