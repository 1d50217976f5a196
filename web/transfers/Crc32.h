// The CRC-32 of zip archives (the reflected polynomial 0xEDB88320), fast enough to keep up with
// a disk read from the page cache: carry-less multiplication where the processor has it (one
// multiply pair per sixteen bytes), sixteen table lookups per sixteen bytes elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace WebAccess {

// Continues `crc` (0 for the first piece) over the bytes; pieces may be split anywhere.
std::uint32_t UpdateCrc32(std::uint32_t crc, const char* bytes, std::size_t count);
// The same with the tables alone, whatever the processor has (tests compare the two).
std::uint32_t UpdateCrc32WithTables(std::uint32_t crc, const char* bytes, std::size_t count);

}  // namespace WebAccess
