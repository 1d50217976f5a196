// The two checks an upload's file name passes before anything is created: decoding the bytes
// the browser sent, and refusing names the file system would misread or that would hide,
// replace or escape something. Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace WebAccess {

// The longest file name an upload may carry, in UTF-8 bytes.
inline constexpr std::size_t kMaxUploadNameBytes = 4096;

// Strict UTF-8 of 1 to maxBytes bytes without 00 bytes; nothing otherwise.
std::optional<std::u16string> DecodeUploadFileName(std::string_view bytes, std::size_t maxBytes);

// 1 to 255 UTF-16 units and within the file system's length limit; not "." or ".."; not
// ending in a dot or space; not the reserved upload prefix; no control characters (C0, DEL,
// C1), line or paragraph separators, bidirectional overrides or isolates, or < > : " / \ | ? *;
// not a reserved device name.
bool IsValidUploadFileName(std::u16string_view name);

}  // namespace WebAccess
