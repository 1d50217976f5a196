#include "web/transfers/UploadFileName.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/FileAttributes.h"
#include "platform/Text.h"
#include "web/share/DirectoryScanner.h"

namespace WebAccess {
namespace {

constexpr std::size_t kMaxNameBytesAtAll = 2'147'483'647;
constexpr std::size_t kMaxNameUnits = 255;
constexpr std::u16string_view kForbiddenCharacters = u"<>:\"/\\|?*";
constexpr std::array<std::u16string_view, 6> kDeviceNames = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
constexpr std::u16string_view kNumberedDeviceDigits = u"123456789\u00B9\u00B2\u00B3";

char16_t AsciiUpper(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') ? unit - u'a' + u'A' : unit;
}

bool EqualsIgnoringAsciiCase(std::u16string_view text, std::u16string_view upper) {
  return std::ranges::equal(text, upper, [](char16_t a, char16_t b) { return AsciiUpper(a) == AsciiUpper(b); });
}

// Controls (C0, DEL and C1, which terminals may read as escapes), the line and paragraph
// separators, and the bidirectional overrides and isolates, which can make "rlo\u202Egnp.exe"
// look like a picture in a file list or the host's log.
bool IsInvisibleOrMisleading(char16_t unit) {
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029 ||
         (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

bool IsAllowedUnit(char16_t unit) {
  return !IsInvisibleOrMisleading(unit) && kForbiddenCharacters.find(unit) == std::u16string_view::npos;
}

// The part before the first dot, without trailing spaces, names a device on Windows whatever
// follows: "nul .txt" opens the null device.
bool IsDeviceName(std::u16string_view name) {
  std::u16string_view stem = name.substr(0, name.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  std::u16string upper(stem);
  std::ranges::transform(upper, upper.begin(), AsciiUpper);
  if (std::ranges::find(kDeviceNames, std::u16string_view(upper)) != kDeviceNames.end()) return true;
  return upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) &&
         kNumberedDeviceDigits.find(upper[3]) != std::u16string_view::npos;
}

}  // namespace

std::optional<std::u16string> DecodeUploadFileName(std::string_view bytes, std::size_t maxBytes) {
  if (bytes.empty() || bytes.size() > maxBytes || bytes.size() > kMaxNameBytesAtAll) return std::nullopt;
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<std::u16string> name = Platform::Utf8ToUtf16Strict(bytes);
  if (!name || name->empty()) return std::nullopt;
  return name;
}

bool IsValidUploadFileName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameUnits) return false;
  if (name == u"." || name == u"..") return false;
  if (name.back() == u'.' || name.back() == u' ') return false;
  if (name.size() >= kUploadTempPrefix.size() &&
      EqualsIgnoringAsciiCase(name.substr(0, kUploadTempPrefix.size()), kUploadTempPrefix)) {
    return false;
  }
  if (!std::ranges::all_of(name, IsAllowedUnit)) return false;
  if (IsDeviceName(name)) return false;
  // Checked here rather than found out when the finished file is moved to its name.
  return Platform::NameFitsFileSystem(name);
}

}  // namespace WebAccess
