#include "platform/NetworkAdapters.h"

#include <string>

#include "platform/Text.h"
#include "platform/detail/AddressParser.h"

namespace Platform {
namespace {

// The system's parser stops at the first NUL, so a text with one inside would pass on its prefix.
bool IsWholeText(const std::string& text) {
  return text.find('\0') == std::string::npos;
}

}  // namespace

std::u16string FormatIpv4(std::uint32_t hostOrderAddress) {
  const std::string text =
      std::to_string(hostOrderAddress >> 24) + "." + std::to_string((hostOrderAddress >> 16) & 0xFF) + "." +
      std::to_string((hostOrderAddress >> 8) & 0xFF) + "." + std::to_string(hostOrderAddress & 0xFF);
  return WidenBytes(text);
}

bool IsIpv4Literal(const std::string& text) {
  return IsWholeText(text) && Detail::SystemParsesAddress(Detail::AddressFamily::Ipv4, text.c_str());
}

bool IsIpv6Literal(const std::string& text) {
  return IsWholeText(text) && Detail::SystemParsesAddress(Detail::AddressFamily::Ipv6, text.c_str());
}

}  // namespace Platform
