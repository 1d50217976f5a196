// Text conversions between the UTF-16 text of the model and the UTF-8/narrow text of the
// wire and the file system. Strict forms refuse malformed input; lenient forms replace it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// UTF-8 to UTF-16. Refuses overlong forms, surrogates, code points above U+10FFFF and cut sequences.
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8);
// Same decoding, every malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16Lenient(std::string_view utf8);

// UTF-16 to UTF-8. Refuses unpaired surrogates.
std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view utf16);
// Same encoding, every unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8Lenient(std::u16string_view utf16);

// Each byte becomes the UTF-16 unit of the same value (for ASCII texts such as addresses).
std::u16string WidenBytes(std::string_view bytes);

// The system's ANSI code page on Windows; elsewhere the single-byte Windows-1252 stands in
// for it. Every byte maps to a character, so this never fails.
std::u16string SingleByteToUtf16(std::string_view bytes);

// Length of the longest prefix of utf8 that is valid UTF-8 (stops before a cut or bad sequence).
std::size_t ValidUtf8PrefixLength(std::string_view utf8);

}  // namespace Platform
