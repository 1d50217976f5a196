/*
 * Converts between UTF-8 and UTF-16 one code point at a time. DecodeUtf8At judges and decodes a
 * single sequence and serves the strict and lenient decoders and ValidUtf8PrefixLength alike, so
 * all three agree on what counts as malformed. EncodeUtf8 joins surrogate pairs and serves both
 * UTF-16-to-UTF-8 forms. Outside Windows, single-byte text goes through a table for its 0x80..0x9F
 * range.
 */
#include "platform/Text.h"

#include <array>
#include <cstdint>

namespace Platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t codePoint;
  std::size_t length;  // 0 when the sequence at the position is malformed
};

// Decodes one UTF-8 sequence at text[pos] following the well-formed byte table of Unicode.
Decoded DecodeUtf8At(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};

  std::size_t length = 0;
  char32_t cp = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out because they could only begin overlong two-byte forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    // After 0xE0, a second byte below 0xA0 would give a value under U+0800, which is an overlong
    // form.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // excludes surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    // After 0xF0, a second byte below 0x90 would give a value under U+10000.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // excludes code points above U+10FFFF
  } else {
    return {0, 0};
  }
  // A sequence cut off by the end of the text is malformed, and no byte past the end is read.
  if (pos + length > text.size()) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(i);
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (b < min || b > max) return {0, 0};
    // Example: E2 82 AC starts with cp = 2, then becomes (2 << 6) | 0x02 = 0x82, then (0x82 << 6)
    // | 0x2C = 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, length};
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    // Example: U+1F600 leaves 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Walks UTF-16 text; returns false on the first unpaired surrogate when strict.
bool EncodeUtf8(std::u16string_view text, std::string& out, bool strict) {
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // This is the pairing reversed: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      if (strict) return false;
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return true;
}

#ifndef _WIN32
// Windows-1252 bytes 0x80..0x9F; the five undefined bytes map to the C1 control of the same value.
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
#endif

}  // namespace

std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8) {
  std::u16string out;
  // One unit per byte always suffices, because an n-byte sequence yields at most n units.
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const Decoded d = DecodeUtf8At(utf8, pos);
    if (d.length == 0) return std::nullopt;
    AppendUtf16(out, d.codePoint);
    pos += d.length;
  }
  return out;
}

std::u16string Utf8ToUtf16Lenient(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const Decoded d = DecodeUtf8At(utf8, pos);
    AppendUtf16(out, d.length == 0 ? kReplacement : d.codePoint);
    // Only one byte is skipped, so the bytes after it are tried again as starts. For example, E2
    // 82 41 gives U+FFFD, then U+FFFD for 0x82, then 'A'.
    pos += d.length == 0 ? 1 : d.length;
  }
  return out;
}

std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view utf16) {
  std::string out;
  if (!EncodeUtf8(utf16, out, true)) return std::nullopt;
  return out;
}

std::string Utf16ToUtf8Lenient(std::u16string_view utf16) {
  std::string out;
  EncodeUtf8(utf16, out, false);
  return out;
}

std::u16string WidenBytes(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  // The cast keeps bytes above 0x7F at 0x80..0xFF rather than sign-extending them.
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

#ifndef _WIN32
// Windows asks the system's ANSI code page instead (win32/AnsiCodePage.cpp).
std::u16string SingleByteToUtf16(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}
#endif

std::size_t ValidUtf8PrefixLength(std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const Decoded d = DecodeUtf8At(utf8, pos);
    // pos now marks the start of the bad sequence. For example, "ab" followed by a cut E2 82 gives
    // 2.
    if (d.length == 0) break;
    pos += d.length;
  }
  return pos;
}

}  // namespace Platform
