/*
 * Checks the two display helpers behind listing pages: FormatFileSize turns a byte count into
 * binary units with one decimal, and FormatModifiedTime turns a file time into local wall-clock
 * text. Each test walks a table of inputs and expected strings, and the time test switches the
 * process time zone through a guard before each case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <locale>

#include "TimeZoneGuard.h"
#include "web/pages/DisplayFormat.h"

namespace WebAccess {
namespace {

struct SizeCase {
  std::uint64_t bytes;
  std::string_view expected;
};

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t TiB = KiB * KiB * KiB * KiB;

TEST(FormatFileSizeTest, ChoosesTheUnitBeforeRounding) {
  const SizeCase cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1280, "1.2 KiB"},  // 1.25 rounds to even, as printf does
      {1536, "1.5 KiB"},
      {1048575, "1024.0 KiB"},
      {1048576, "1.0 MiB"},
      {KiB * KiB * KiB - 1, "1024.0 MiB"},
      {KiB * KiB * KiB, "1.0 GiB"},
      {TiB, "1.0 TiB"},
      {1024 * TiB, "1024.0 TiB"},
      {std::numeric_limits<std::uint64_t>::max(), "16777216.0 TiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFileSize(c.bytes), c.expected) << c.bytes;
}

struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(FormatFileSizeTest, KeepsTheDotWhateverTheProcessLocale) {
  // The locale owns the new facet, and the former global locale is restored before checking, so
  // later tests see the usual one.
  const std::locale former = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  const std::string text = FormatFileSize(1536);
  std::locale::global(former);
  EXPECT_EQ(text, "1.5 KiB");
}

constexpr Platform::FileTime kTicksPerSecond = 10000000;
constexpr Platform::FileTime k2024March5At060708 = 133540924280000000;  // UTC
constexpr Platform::FileTime k2024July1AtNoon = 133643088000000000;     // UTC
// This is the largest signed 64-bit value; one tick more is outside the range and gives an empty
// string.
constexpr Platform::FileTime kLargestFileTime = 0x7FFFFFFFFFFFFFFF;

struct TimeCase {
  const char* zone;
  Platform::FileTime time;
  std::string_view expected;
};

// Times are cut to the second, not rounded. Local times before 1601 or past the largest file time
// give empty text, so EST5 at tick 0 (1600-12-31 19:00) is empty. In July EDT applies, so noon UTC
// shows as 08:00.
TEST(FormatModifiedTimeTest, ShowsLocalTimeWithinTheFileTimeRange) {
  const TimeCase cases[] = {
      {"UTC", k2024March5At060708, "2024-03-05 06:07:08"},
      {"UTC", k2024March5At060708 + kTicksPerSecond - 1, "2024-03-05 06:07:08"},
      {"UTC", 0, "1601-01-01 00:00:00"},
      {"UTC", kLargestFileTime, "30828-09-14 02:48:05"},
      {"UTC", kLargestFileTime + 1, ""},
      {"UTC", std::numeric_limits<std::uint64_t>::max(), ""},
#ifndef _WIN32
      // Other zones only where a process can choose its own (see TimeZoneGuard).
      {"JST-9", k2024March5At060708, "2024-03-05 15:07:08"},
      {"EST5EDT,M3.2.0,M11.1.0", k2024March5At060708, "2024-03-05 01:07:08"},
      {"EST5EDT,M3.2.0,M11.1.0", k2024July1AtNoon, "2024-07-01 08:00:00"},
      {"JST-9", 0, "1601-01-01 09:00:00"},
      {"EST5", 0, ""},                  // local time before 1601
      {"JST-9", kLargestFileTime, ""},  // local time past the largest file time
#endif
  };
  Testing::TimeZoneGuard zone("UTC");
  for (const auto& c : cases) {
    zone.Set(c.zone);
    EXPECT_EQ(FormatModifiedTime(c.time), c.expected) << c.zone << " " << c.time;
  }
}

}  // namespace
}  // namespace WebAccess
