#include "web/pages/HtmlText.h"

#include <algorithm>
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

constexpr std::array<bool, 256> MakeEscapedTable() {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("&<>\"'")) table[static_cast<unsigned char>(c)] = true;
  return table;
}

constexpr std::array<bool, 256> kUnreserved = MakeUnreservedTable();
constexpr std::array<bool, 256> kEscaped = MakeEscapedTable();
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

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

// Appends text with the five bytes escaped, copying the runs between them with appendRun.
// Names are mostly free of those bytes, so whole runs go at once.
template <class Char, class AppendRun>
void AppendEscapedRuns(std::string& out, std::basic_string_view<Char> text, AppendRun appendRun) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<char>(text[i]);
    if (!kEscaped[static_cast<unsigned char>(byte)]) continue;
    appendRun(text.substr(start, i - start));
    out.append(EntityOf(byte));
    start = i + 1;
  }
  appendRun(text.substr(start));
}

// Units below 0x80 only.
void AppendNarrowed(std::string& out, std::u16string_view ascii) {
  const std::size_t at = out.size();
  out.resize(at + ascii.size());
  std::ranges::transform(ascii, out.begin() + static_cast<std::ptrdiff_t>(at),
                         [](char16_t unit) { return static_cast<char>(unit); });
}

}  // namespace

std::string WideToUtf8(std::u16string_view text) {
  if (text.empty() || text.size() > kMaxWideLength) return {};
  return Platform::Utf16ToUtf8Lenient(text);
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  AppendHtmlEscaped(out, text);
  return out;
}

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  AppendEscapedRuns(out, text, [&out](std::string_view run) { out.append(run); });
}

void AppendWideHtmlEscaped(std::string& out, std::u16string_view text) {
  // Most names are ASCII, whose UTF-8 form is the same units as bytes: no conversion buffer.
  const bool ascii = std::ranges::all_of(text, [](char16_t c) { return c < 0x80; });
  if (!ascii || text.size() > kMaxWideLength) {
    AppendHtmlEscaped(out, WideToUtf8(text));
    return;
  }
  // Runs are narrowed in place: a page writes a dozen such texts per row, and a check of the
  // capacity for each unit cost more than the rest of the row.
  AppendEscapedRuns(out, text, [&out](std::u16string_view run) { AppendNarrowed(out, run); });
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
