// Guesses the encoding of the beginning of a text file and decodes it for the plain-text
// preview, refusing what looks like binary data. Pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace WebAccess {

// At most this many bytes of a file are shown.
inline constexpr std::size_t kPreviewLimitBytes = 1'048'576;

// Decodes `bytes` (the file's first bytes, already cut to the limit when `limited`): UTF-16
// with a byte-order mark, else UTF-8 (a byte-order mark dropped; when limited, a character cut
// by the limit is dropped too), else the single-byte code page. Nothing for binary data: a
// 00 byte in an 8-bit file, or U+0000 in the decoded text.
std::optional<std::u16string> DecodePreviewText(std::string_view bytes, bool limited);

}  // namespace WebAccess
