#include "web/transfers/Crc32.h"

#include <array>
#include <cstring>

namespace WebAccess {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::size_t kSlices = 16;

using CrcTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

// tables[k][b] is the CRC of byte b followed by k zero bytes, so sixteen bytes fold into the
// CRC with one lookup each and no dependency between the lookups.
constexpr CrcTables MakeTables() {
  CrcTables tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    tables[0][byte] = crc;
  }
  for (std::size_t slice = 1; slice < kSlices; ++slice) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t previous = tables[slice - 1][byte];
      tables[slice][byte] = (previous >> 8) ^ tables[0][previous & 0xFFu];
    }
  }
  return tables;
}

constexpr CrcTables kTables = MakeTables();

std::uint32_t LoadLittleEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::uint32_t UpdateCrc32(std::uint32_t crc, const char* bytes, std::size_t count) {
  const auto* next = reinterpret_cast<const unsigned char*>(bytes);
  crc = ~crc;
  while (count >= kSlices) {
    const std::uint32_t first = LoadLittleEndian32(next) ^ crc;
    const std::uint32_t second = LoadLittleEndian32(next + 4);
    const std::uint32_t third = LoadLittleEndian32(next + 8);
    const std::uint32_t fourth = LoadLittleEndian32(next + 12);
    crc = kTables[15][first & 0xFFu] ^ kTables[14][(first >> 8) & 0xFFu] ^ kTables[13][(first >> 16) & 0xFFu] ^
          kTables[12][first >> 24] ^ kTables[11][second & 0xFFu] ^ kTables[10][(second >> 8) & 0xFFu] ^
          kTables[9][(second >> 16) & 0xFFu] ^ kTables[8][second >> 24] ^ kTables[7][third & 0xFFu] ^
          kTables[6][(third >> 8) & 0xFFu] ^ kTables[5][(third >> 16) & 0xFFu] ^ kTables[4][third >> 24] ^
          kTables[3][fourth & 0xFFu] ^ kTables[2][(fourth >> 8) & 0xFFu] ^ kTables[1][(fourth >> 16) & 0xFFu] ^
          kTables[0][fourth >> 24];
    next += kSlices;
    count -= kSlices;
  }
  while (count-- > 0) crc = (crc >> 8) ^ kTables[0][(crc ^ *next++) & 0xFFu];
  return ~crc;
}

}  // namespace WebAccess
