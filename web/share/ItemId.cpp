/*
 * Converts item ids between the GUID and the text form that URLs carry.
 */
#include "web/share/ItemId.h"

#include "platform/Text.h"

namespace WebAccess {

std::u16string ItemIdToText(const Platform::Guid& id) {
  std::u16string text = Platform::GuidToRegistryText(id);
  // Drops the last and first characters of the registry form, its braces.
  text.pop_back();
  text.erase(0, 1);
  return text;
}

Platform::Guid ItemIdFromText(std::string_view text) {
  if (text.size() != 36 && text.size() != 38) return {};
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Refuses NUL and non-ASCII bytes, so each byte widens to exactly one character and the length
    // check above still holds.
    if (byte < 0x01 || byte > 0x7F) return {};
  }
  std::u16string wide = Platform::WidenBytes(text);
  // The unbraced form is braced for the registry parser; a parse failure gives the nil GUID.
  if (wide.size() == 36) wide = u"{" + wide + u"}";
  return Platform::GuidFromRegistryText(wide).value_or(Platform::Guid{});
}

}  // namespace WebAccess
