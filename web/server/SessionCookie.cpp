/*
 * Gives each sharing run a session cookie whose value is 32 random bytes written as 64 lowercase
 * hex digits, under a name that ends in the port. The same name and value feed both the
 * "Set-Cookie" text handed out and the check of a request's "Cookie" header.
 */
#include "web/server/SessionCookie.h"

#include "platform/CredentialText.h"

namespace WebAccess {
namespace {

constexpr std::size_t kRandomBytes = 32;
constexpr std::string_view kNamePrefix = "qmSession-";

// Each byte becomes two digits, high half first: a byte of 0xA7 gives "a7".
std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text += kDigits[value >> 4];
    text += kDigits[value & 0xF];
  }
  return text;
}

// Strips spaces and tabs at both ends; text made only of them gives an empty view.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

SessionCookie::SessionCookie(std::uint16_t port)
    : name_(std::string(kNamePrefix) + std::to_string(port)), value_(HexOf(Platform::RandomBytes(kRandomBytes))) {}

std::string SessionCookie::SetCookieValue() const {
  return name_ + "=" + value_ + "; Path=/; HttpOnly; SameSite=Strict";
}

// "Cookie: a=1; qmSession-9001=...; b=2". Every pair of this name is compared, so a stale cookie
// of an earlier run beside the current one does no harm.
bool SessionCookie::IsCarriedBy(const Http::Request& request) const {
  // An empty value admits nobody, even a request whose cookie of this name is empty too.
  if (value_.empty()) return false;
  bool carried = false;
  std::string_view rest = request.Header("Cookie");
  while (!rest.empty()) {
    const auto end = rest.find(';');
    const std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto equals = pair.find('=');
    // Pieces without '=' and cookies of other names are skipped. Space around the name or the
    // value is ignored, so " qmSession-9001 = v" still counts.
    if (equals == std::string_view::npos || Trimmed(pair.substr(0, equals)) != name_) continue;
    carried |= Platform::ConstantTimeEqual(Trimmed(pair.substr(equals + 1)), value_);
  }
  return carried;
}

}  // namespace WebAccess
