#include "web/transfers/Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QM_CRC32_CARRYLESS 1
#endif

namespace WebAccess {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::size_t kSlices = 16;
// Below this the reduction at the end of a carry-less fold costs more than the tables.
constexpr std::size_t kCarrylessMinimum = 64;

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

// The CRC register (not inverted) continued over the bytes with the tables.
std::uint32_t UpdateWithTables(std::uint32_t crc, const unsigned char* next, std::size_t count) {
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
  return crc;
}

#ifdef QM_CRC32_CARRYLESS
// One fold of a 128-bit lane forward by the distance the constant stands for, onto `data`.
__attribute__((target("pclmul,sse4.1"))) __m128i FoldOnto(__m128i lane, __m128i constant, __m128i data) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(lane, constant, 0x00), _mm_clmulepi64_si128(lane, constant, 0x11)), data);
}

__attribute__((target("pclmul,sse4.1"))) __m128i LoadBlock(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The same fold 128 bytes at a time, for processors whose carry-less multiply works on 256-bit
// registers: four registers of two lanes each, every lane moved 128 bytes on per step
// (x^(1024+32) and x^(1024-32)), then the registers folded into one 32 bytes at a time
// (x^(256+32) and x^(256-32)) and its two lanes into one. Takes whole 128-byte blocks while at
// least 128 bytes are left, and returns the 16-byte lane the narrow fold goes on with.
__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) __m256i FoldWideOnto(__m256i lane, __m256i constant,
                                                                              __m256i data) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(lane, constant, 0x00), _mm256_clmulepi64_epi128(lane, constant, 0x11)),
      data);
}

__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) __m256i LoadWideBlock(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) __m128i FoldWide(std::uint32_t crc, const unsigned char*& next,
                                                                          std::size_t& count) {
  const __m256i fold1024 =
      _mm256_set_epi64x(0x000000014A7FE880ll, 0x00000001E88EF372ll, 0x000000014A7FE880ll, 0x00000001E88EF372ll);
  const __m256i fold256 =
      _mm256_set_epi64x(0x000000015A546366ll, 0x00000000F1DA05AAll, 0x000000015A546366ll, 0x00000000F1DA05AAll);
  const __m128i fold128 = _mm_set_epi64x(0x00000000CCAA009Ell, 0x00000001751997D0ll);

  __m256i first =
      _mm256_xor_si256(LoadWideBlock(next), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m256i second = LoadWideBlock(next + 32);
  __m256i third = LoadWideBlock(next + 64);
  __m256i fourth = LoadWideBlock(next + 96);
  for (next += 128, count -= 128; count >= 128; next += 128, count -= 128) {
    first = FoldWideOnto(first, fold1024, LoadWideBlock(next));
    second = FoldWideOnto(second, fold1024, LoadWideBlock(next + 32));
    third = FoldWideOnto(third, fold1024, LoadWideBlock(next + 64));
    fourth = FoldWideOnto(fourth, fold1024, LoadWideBlock(next + 96));
  }
  first = FoldWideOnto(FoldWideOnto(FoldWideOnto(first, fold256, second), fold256, third), fold256, fourth);
  return FoldOnto(_mm256_castsi256_si128(first), fold128, _mm256_extracti128_si256(first, 1));
}

// Twice as far again on 512-bit registers, 256 bytes a step: four registers of four lanes,
// every lane moved on by x^(2048+32) and x^(2048-32), the registers then folded into one 64
// bytes at a time (x^(512+32) and x^(512-32)), its halves into one 256-bit register and on as
// above. The multiply takes one register a cycle whatever its width, so the step costs what a
// 128-byte step costs on 256-bit registers.
__attribute__((target("avx512f,vpclmulqdq,avx2,pclmul,sse4.1"))) __m512i FoldWidestOnto(__m512i lane, __m512i constant,
                                                                                        __m512i data) {
  constexpr int kXorOfThree = 0x96;
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lane, constant, 0x00),
                                   _mm512_clmulepi64_epi128(lane, constant, 0x11), data, kXorOfThree);
}

__attribute__((target("avx512f,vpclmulqdq,avx2,pclmul,sse4.1"))) __m512i LoadWidestBlock(const unsigned char* at) {
  return _mm512_loadu_si512(at);
}

__attribute__((target("avx512f,vpclmulqdq,avx2,pclmul,sse4.1"))) __m128i FoldWidest(std::uint32_t crc,
                                                                                    const unsigned char*& next,
                                                                                    std::size_t& count) {
  const __m512i fold2048 =
      _mm512_set_epi64(0x00000001322D1430ll, 0x000000011542778All, 0x00000001322D1430ll, 0x000000011542778All,
                       0x00000001322D1430ll, 0x000000011542778All, 0x00000001322D1430ll, 0x000000011542778All);
  const __m512i fold512 =
      _mm512_set_epi64(0x00000001C6E41596ll, 0x0000000154442BD4ll, 0x00000001C6E41596ll, 0x0000000154442BD4ll,
                       0x00000001C6E41596ll, 0x0000000154442BD4ll, 0x00000001C6E41596ll, 0x0000000154442BD4ll);
  const __m256i fold256 =
      _mm256_set_epi64x(0x000000015A546366ll, 0x00000000F1DA05AAll, 0x000000015A546366ll, 0x00000000F1DA05AAll);
  const __m128i fold128 = _mm_set_epi64x(0x00000000CCAA009Ell, 0x00000001751997D0ll);

  __m512i first =
      _mm512_xor_si512(LoadWidestBlock(next), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i second = LoadWidestBlock(next + 64);
  __m512i third = LoadWidestBlock(next + 128);
  __m512i fourth = LoadWidestBlock(next + 192);
  for (next += 256, count -= 256; count >= 256; next += 256, count -= 256) {
    first = FoldWidestOnto(first, fold2048, LoadWidestBlock(next));
    second = FoldWidestOnto(second, fold2048, LoadWidestBlock(next + 64));
    third = FoldWidestOnto(third, fold2048, LoadWidestBlock(next + 128));
    fourth = FoldWidestOnto(fourth, fold2048, LoadWidestBlock(next + 192));
  }
  first = FoldWidestOnto(FoldWidestOnto(FoldWidestOnto(first, fold512, second), fold512, third), fold512, fourth);
  // The masked extracts: GCC 12 builds the unmasked ones and the cast on an undefined value
  // and warns of it.
  const __m256i half = FoldWideOnto(_mm512_maskz_extracti64x4_epi64(0xFF, first, 0), fold256,
                                    _mm512_maskz_extracti64x4_epi64(0xFF, first, 1));
  return FoldOnto(_mm256_castsi256_si128(half), fold128, _mm256_extracti128_si256(half, 1));
}

// Folds whole 16-byte blocks into the register with carry-less multiplication and reduces the
// result to 32 bits (Barrett). Four lanes 64 bytes apart fold side by side, since one lane
// waits on each multiply before the next; they are folded into one at the end. The constants
// are powers of x modulo the polynomial, bit-reflected: x^(512+32) and x^(512-32) to move a
// lane 64 bytes on, x^(128+32) and x^(128-32) for 16 bytes, x^64 for the last 32 bits, and the
// polynomial with its Barrett quotient. Leaves what is left of `count` (under 16 bytes) and
// where it starts.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldCarryless(Crc32Method method, std::uint32_t crc,
                                                                     const unsigned char*& next, std::size_t& count) {
  const __m128i fold512 = _mm_set_epi64x(0x00000001C6E41596ll, 0x0000000154442BD4ll);
  const __m128i fold128 = _mm_set_epi64x(0x00000000CCAA009Ell, 0x00000001751997D0ll);
  const __m128i fold32 = _mm_set_epi64x(0, 0x0000000163CD6124ll);
  const __m128i barrett = _mm_set_epi64x(0x00000001F7011641ll, 0x00000001DB710641ll);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i folded;
  if (method == Crc32Method::Carryless512 && count >= 256) {
    folded = FoldWidest(crc, next, count);
  } else if (method == Crc32Method::Carryless256 && count >= 128) {
    folded = FoldWide(crc, next, count);
  } else if (count >= 64) {
    folded = _mm_xor_si128(LoadBlock(next), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i second = LoadBlock(next + 16);
    __m128i third = LoadBlock(next + 32);
    __m128i fourth = LoadBlock(next + 48);
    for (next += 64, count -= 64; count >= 64; next += 64, count -= 64) {
      folded = FoldOnto(folded, fold512, LoadBlock(next));
      second = FoldOnto(second, fold512, LoadBlock(next + 16));
      third = FoldOnto(third, fold512, LoadBlock(next + 32));
      fourth = FoldOnto(fourth, fold512, LoadBlock(next + 48));
    }
    folded = FoldOnto(FoldOnto(FoldOnto(folded, fold128, second), fold128, third), fold128, fourth);
  } else {
    folded = _mm_xor_si128(LoadBlock(next), _mm_cvtsi32_si128(static_cast<int>(crc)));
    next += 16;
    count -= 16;
  }
  for (; count >= 16; next += 16, count -= 16) folded = FoldOnto(folded, fold128, LoadBlock(next));
  // 128 bits to 64, then 96 to 64.
  folded = _mm_xor_si128(_mm_clmulepi64_si128(folded, fold128, 0x10), _mm_srli_si128(folded, 8));
  folded = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(folded, low32), fold32, 0x00), _mm_srli_si128(folded, 4));
  // Barrett reduction to 32 bits.
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(folded, low32), barrett, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(folded, quotient), 1));
}

bool ProcessorHas(Crc32Method method) {
  static const bool carryless128 = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  static const bool carryless256 =
      carryless128 && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
  // Also says whether the system saves the 512-bit registers.
  static const bool carryless512 = carryless256 && __builtin_cpu_supports("avx512f");
  switch (method) {
    case Crc32Method::Tables:
      return true;
    case Crc32Method::Carryless128:
      return carryless128;
    case Crc32Method::Carryless256:
      return carryless256;
    case Crc32Method::Carryless512:
      return carryless512;
  }
  return false;
}
#else
bool ProcessorHas(Crc32Method method) {
  return method == Crc32Method::Tables;
}
#endif

Crc32Method FastestMethod() {
  static const Crc32Method fastest = [] {
    for (const Crc32Method method : {Crc32Method::Carryless512, Crc32Method::Carryless256, Crc32Method::Carryless128})
      if (ProcessorHas(method)) return method;
    return Crc32Method::Tables;
  }();
  return fastest;
}

}  // namespace

std::uint32_t UpdateCrc32(std::uint32_t crc, const char* bytes, std::size_t count) {
  return UpdateCrc32Using(FastestMethod(), crc, bytes, count);
}

bool HasCrc32Method(Crc32Method method) {
  return ProcessorHas(method);
}

std::uint32_t UpdateCrc32Using(Crc32Method method, std::uint32_t crc, const char* bytes, std::size_t count) {
  const auto* next = reinterpret_cast<const unsigned char*>(bytes);
  crc = ~crc;
#ifdef QM_CRC32_CARRYLESS
  if (method != Crc32Method::Tables && count >= kCarrylessMinimum) crc = FoldCarryless(method, crc, next, count);
#endif
  return ~UpdateWithTables(crc, next, count);
}

}  // namespace WebAccess
