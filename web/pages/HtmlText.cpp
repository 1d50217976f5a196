#include "web/pages/HtmlText.h"

#include <array>
#include <cstdint>
#include <limits>

#include "platform/Text.h"

namespace WebAccess {
namespace {

constexpr std::size_t kMaxWideLength = std::numeric_limits<std::int32_t>::max();

constexpr std::array<bool, 256> MakeUnreservedTable() {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  table['-'] = table['.'] = table['_'] = true;
  return table;
}

constexpr std::array<bool, 256> kUnreserved = MakeUnreservedTable();
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kEscapedBytes = "&<>\"'";

std::string_view EntityOf(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return "&#39;";
  }
}

}  // namespace

std::string WideToUtf8(std::u16string_view text) {
  if (text.empty() || text.size() > kMaxWideLength) return {};
  return Platform::Utf16ToUtf8Lenient(text);
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Names are mostly free of the five bytes, so copy whole runs between them.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t special = text.find_first_of(kEscapedBytes, start);
    out.append(text.substr(start, special - start));
    if (special == std::string_view::npos) break;
    out.append(EntityOf(text[special]));
    start = special + 1;
  }
  return out;
}

std::string PercentEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (kUnreserved[byte]) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0xF]);
    }
  }
  return out;
}

}  // namespace WebAccess
