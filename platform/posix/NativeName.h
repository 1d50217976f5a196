// File names on this platform are bytes; the model's names are UTF-16. Names that are valid
// UTF-8 convert as such. Every byte that is not part of valid UTF-8 becomes a lone low
// surrogate of its own, U+DC80..U+DCFF for the bytes 0x80..0xFF, which no valid UTF-8 can
// produce, so two different names never meet in one UTF-16 text and each converts back to the
// very bytes it came from. Pages and logs show such units as U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Platform::Posix {

std::u16string NameFromNative(std::string_view bytes);

// The bytes NameFromNative made the name from; nothing for a text it cannot have made (other
// lone surrogates, or escaped bytes that would read as valid UTF-8 together).
std::optional<std::string> NativeFromName(std::u16string_view name);

}  // namespace Platform::Posix
