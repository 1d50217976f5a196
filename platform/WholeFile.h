// Reads a small file (page assets) whole, up to a cap.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace Platform {

// The file's bytes, at most maxBytes of them (an unknown size reads maxBytes); nothing when
// the file cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::u16string& path, std::size_t maxBytes);

}  // namespace Platform
