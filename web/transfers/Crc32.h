// The CRC-32 of zip archives (the reflected polynomial 0xEDB88320), fast enough to keep up with
// a disk read from the page cache: carry-less multiplication where the processor has it (one
// multiply pair per sixteen bytes, two lanes to an instruction where it can), sixteen table
// lookups per sixteen bytes elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace WebAccess {

// The ways the CRC is worked out: table lookups anywhere, carry-less multiplication on 128-bit
// registers, or on 256-bit registers where the processor has that.
enum class Crc32Method { Tables, Carryless, WideCarryless };

// Continues `crc` (0 for the first piece) over the bytes, by the fastest method the processor
// has; pieces may be split anywhere.
std::uint32_t UpdateCrc32(std::uint32_t crc, const char* bytes, std::size_t count);

// One method alone, so that tests hold each to the same result. Only for a method the
// processor has.
bool HasCrc32Method(Crc32Method method);
std::uint32_t UpdateCrc32Using(Crc32Method method, std::uint32_t crc, const char* bytes, std::size_t count);

}  // namespace WebAccess
