// The file name an upload carries: the bytes the browser sent, then the name checks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/Text.h"
#include "web/transfers/UploadFileName.h"

namespace {

constexpr std::u16string_view kReservedCharacters = u"<>:\"/\\|?*";
constexpr std::u16string_view kTempPrefix = u".qm-upload-";

char16_t AsciiLower(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

bool StartsWithTempPrefix(std::u16string_view name) {
  if (name.size() < kTempPrefix.size()) return false;
  for (std::size_t i = 0; i < kTempPrefix.size(); ++i) {
    if (AsciiLower(name[i]) != kTempPrefix[i]) return false;
  }
  return true;
}

// What every accepted name must satisfy, whatever else the checks refuse.
void CheckAcceptedName(std::u16string_view name) {
  if (!WebAccess::IsValidUploadFileName(name)) return;
  QM_FUZZ_CHECK(!name.empty() && name.size() <= 255);
  QM_FUZZ_CHECK(name != u"." && name != u"..");
  QM_FUZZ_CHECK(name.back() != u'.' && name.back() != u' ');
  QM_FUZZ_CHECK(!StartsWithTempPrefix(name));
  for (const char16_t unit : name) {
    QM_FUZZ_CHECK(unit >= 0x20);
    QM_FUZZ_CHECK(kReservedCharacters.find(unit) == std::u16string_view::npos);
  }
}

void CheckDecodedName(std::string_view bytes) {
  const auto name = WebAccess::DecodeUploadFileName(bytes, WebAccess::kMaxUploadNameBytes);
  if (!name) return;
  QM_FUZZ_CHECK(!bytes.empty() && bytes.size() <= WebAccess::kMaxUploadNameBytes);
  QM_FUZZ_CHECK(bytes.find('\0') == std::string_view::npos);
  // Decoding is lossless: the name written back is exactly what was sent.
  QM_FUZZ_CHECK(Platform::Utf16ToUtf8Strict(*name) == std::string(bytes));
  CheckAcceptedName(*name);
}

// The same bytes as raw UTF-16 units reach the name checks with what UTF-8 cannot carry,
// such as unpaired surrogates.
void CheckRawUnits(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  CheckAcceptedName(units);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  return FuzzSupport::RunGuarded([&] {
    CheckDecodedName(bytes);
    CheckRawUnits(bytes);
  });
}
