// The zip CRC-32 against its check value and, by each method the processor has, for every length
// and alignment around the sizes where the carry-less folds take over, against a bit-by-bit
// reference.
#include "web/transfers/Crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using WebAccess::Crc32Method;
using WebAccess::HasCrc32Method;
using WebAccess::UpdateCrc32;
using WebAccess::UpdateCrc32Using;

// A bit-at-a-time reference that uses no table and no carry-less code, so it cannot share a
// mistake with the methods under test.
std::uint32_t BitByBit(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// A fixed seed and xorshift steps give the same bytes on every run, so a failing length and offset
// can be reproduced; each byte is the low 8 bits of the state.
std::string Bytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

class Crc32ByMethod : public testing::TestWithParam<Crc32Method> {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps a method the processor lacks from being reported as a failure.
    if (!HasCrc32Method(GetParam())) GTEST_SKIP() << "this processor lacks the method";
  }
};

TEST_P(Crc32ByMethod, GivesTheCheckValue) {
  const std::string check = "123456789";
  // Starting from 0 yields the published check value for "123456789", so the function takes and
  // returns finished CRCs. Empty input, even with a null pointer, leaves 0 unchanged.
  EXPECT_EQ(UpdateCrc32Using(GetParam(), 0, check.data(), check.size()), 0xCBF43926u);
  EXPECT_EQ(UpdateCrc32Using(GetParam(), 0, nullptr, 0), 0u);
}

TEST_P(Crc32ByMethod, EveryLengthAndAlignmentAgreesWithTheReference) {
  const std::string source = Bytes(600);
  // Offsets 0 to 15 give every alignment within 16 bytes; lengths run from 0 to the end of the 600
  // bytes, across the sizes where the folds begin.
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t length = 0; length + offset <= source.size(); ++length) {
      const std::string piece = source.substr(offset, length);
      // ASSERT stops at the first mismatch, and the output names its offset and length.
      ASSERT_EQ(UpdateCrc32Using(GetParam(), 0, source.data() + offset, length), BitByBit(piece))
          << offset << ' ' << length;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, Crc32ByMethod,
                         testing::Values(Crc32Method::Tables, Crc32Method::Carryless128, Crc32Method::Carryless256,
                                         Crc32Method::Carryless512),
                         [](const testing::TestParamInfo<Crc32Method>& info) {
                           // Readable names, so a failing method shows up in the test name;
                           // "Unknown" only covers values outside the listed four.
                           switch (info.param) {
                             case Crc32Method::Tables:
                               return "Tables";
                             case Crc32Method::Carryless128:
                               return "Carryless128";
                             case Crc32Method::Carryless256:
                               return "Carryless256";
                             case Crc32Method::Carryless512:
                               return "Carryless512";
                           }
                           return "Unknown";
                         });

// Feeding each result back in as the next starting value must give the CRC of the whole.
TEST(Crc32, PiecesSplitAnywhereGiveTheWholeCrc) {
  const std::string source = Bytes(70000);
  const std::uint32_t whole = BitByBit(source);
  // The piece sizes sit on both sides of 16, 64 and 128, and 70000 is not a multiple of most of
  // them, so a short last piece is included.
  for (const std::size_t piece : {1u, 15u, 16u, 63u, 64u, 100u, 127u, 128u, 300u, 16384u}) {
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < source.size(); at += piece)
      crc = UpdateCrc32(crc, source.data() + at, std::min(piece, source.size() - at));
    EXPECT_EQ(crc, whole) << piece;
  }
}

}  // namespace
