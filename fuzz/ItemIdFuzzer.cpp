// Item identifiers as they arrive in URLs and upload metadata, and the braced GUID text
// underneath them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/Guid.h"
#include "platform/Text.h"
#include "web/share/ItemId.h"

namespace {

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

void CheckItemId(std::string_view text) {
  const Platform::Guid id = WebAccess::ItemIdFromText(text);
  if (id.IsNil()) return;

  // Only the two forms are accepted, and the canonical text is the input in upper case.
  QM_FUZZ_CHECK(text.size() == 36 || text.size() == 38);
  const std::string canonical = Platform::Utf16ToUtf8Lenient(WebAccess::ItemIdToText(id));
  QM_FUZZ_CHECK(canonical.size() == 36);
  const std::string_view unbraced = text.size() == 38 ? text.substr(1, 36) : text;
  QM_FUZZ_CHECK(canonical == Upper(unbraced));
  QM_FUZZ_CHECK(WebAccess::ItemIdFromText(canonical) == id);
  QM_FUZZ_CHECK(WebAccess::ItemIdFromText("{" + canonical + "}") == id);
}

// The same bytes read as UTF-16 units go to the registry-form parser, which sees more than
// ASCII: units above 0xFF must not pass for hexadecimal digits.
void CheckRegistryText(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  const auto guid = Platform::GuidFromRegistryText(units);
  if (!guid) return;
  const std::u16string canonical = Platform::GuidToRegistryText(*guid);
  QM_FUZZ_CHECK(canonical.size() == 38);
  QM_FUZZ_CHECK(canonical.size() == units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    QM_FUZZ_CHECK(unit < 0x80);
    QM_FUZZ_CHECK(canonical[i] == static_cast<char16_t>(AsciiUpper(static_cast<char>(unit))));
  }
  QM_FUZZ_CHECK(Platform::GuidFromRegistryText(canonical) == guid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  return FuzzSupport::RunGuarded([&] {
    CheckItemId(bytes);
    CheckRegistryText(bytes);
  });
}
