#include "web/transfers/PreviewDecoding.h"

#include "platform/Text.h"

namespace WebAccess {
namespace {

constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// The longest tail a limit can cut off a UTF-8 character.
constexpr std::size_t kMaxCutCharacterBytes = 3;

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian, bool limited) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    text.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
  // The limit may separate a surrogate pair.
  if (limited && !text.empty() && IsHighSurrogate(text.back())) text.pop_back();
  return text;
}

std::u16string DecodeEightBit(std::string_view bytes, bool limited) {
  if (auto text = Platform::Utf8ToUtf16Strict(bytes)) return std::move(*text);
  if (limited) {
    for (std::size_t cut = 1; cut <= kMaxCutCharacterBytes && cut <= bytes.size(); ++cut) {
      if (auto text = Platform::Utf8ToUtf16Strict(bytes.substr(0, bytes.size() - cut))) return std::move(*text);
    }
  }
  return Platform::SingleByteToUtf16(bytes);
}

}  // namespace

std::optional<std::u16string> DecodePreviewText(std::string_view bytes, bool limited) {
  std::u16string text;
  if (bytes.starts_with(kUtf16LittleEndianMark) || bytes.starts_with(kUtf16BigEndianMark)) {
    text = DecodeUtf16(bytes.substr(2), bytes.starts_with(kUtf16BigEndianMark), limited);
  } else {
    if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    text = DecodeEightBit(bytes, limited);
  }
  if (text.find(u'\0') != std::u16string::npos) return std::nullopt;
  return text;
}

}  // namespace WebAccess
