// The CRC-32 of zip archives (the reflected polynomial 0xEDB88320), fast enough to keep up with
// a disk read from the page cache: carry-less multiplication where the processor has it (one
// multiply pair per sixteen bytes, two or four lanes to an instruction where it can), sixteen
// table lookups per sixteen bytes elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace WebAccess {

// The ways the CRC is worked out: table lookups anywhere, or carry-less multiplication on 128-,
// 256- or 512-bit registers, as far as the processor has them.
enum class Crc32Method { Tables, Carryless128, Carryless256, Carryless512 };

// Continues `crc` (0 for the first piece) over the bytes, by the fastest method the processor
// has; pieces may be split anywhere.
std::uint32_t UpdateCrc32(std::uint32_t crc, const char* bytes, std::size_t count);

// One method alone, so that tests hold each to the same result. Only for a method the
// processor has.
bool HasCrc32Method(Crc32Method method);
std::uint32_t UpdateCrc32Using(Crc32Method method, std::uint32_t crc, const char* bytes, std::size_t count);

}  // namespace WebAccess
