#include "web/pages/DisplayFormat.h"

#include <fmt/printf.h>

#include <array>
#include <string_view>

#include "platform/LocalTime.h"

namespace WebAccess {
namespace {

constexpr std::array<std::string_view, 5> kSizeUnits = {"B", "KiB", "MiB", "GiB", "TiB"};

}  // namespace

std::string FormatByteSize(double bytes, PlainBytes plainBytes) {
  std::size_t unit = 0;
  while (bytes >= 1024.0 && unit + 1 < kSizeUnits.size()) {
    bytes /= 1024.0;
    ++unit;
  }
  const bool whole = unit == 0 && plainBytes == PlainBytes::Whole;
  return fmt::sprintf(whole ? "%.0f %s" : "%.1f %s", bytes, kSizeUnits[unit]);
}

std::string FormatFileSize(std::uint64_t bytes) {
  return FormatByteSize(static_cast<double>(bytes), PlainBytes::Whole);
}

std::string FormatModifiedTime(Platform::FileTime time) {
  const std::optional<Platform::CalendarTime> local = Platform::LocalCalendarTimeOf(time);
  if (!local) return {};
  return fmt::sprintf("%d-%02d-%02d %02d:%02d:%02d", local->year, local->month, local->day, local->hour, local->minute,
                      local->second);
}

}  // namespace WebAccess
