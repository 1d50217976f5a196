#include "web/pages/DisplayFormat.h"

#include <fmt/printf.h>

#include <array>
#include <string_view>

#include "platform/LocalTime.h"

namespace WebAccess {
namespace {

constexpr std::array<std::string_view, 5> kSizeUnits = {"B", "KiB", "MiB", "GiB", "TiB"};

}  // namespace

std::string FormatFileSize(std::uint64_t bytes) {
  auto value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < kSizeUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  // The unit is chosen before rounding, so 1,048,575 bytes read "1024.0 KiB".
  return fmt::sprintf(unit == 0 ? "%.0f %s" : "%.1f %s", value, kSizeUnits[unit]);
}

std::string FormatModifiedTime(Platform::FileTime time) {
  const std::optional<Platform::CalendarTime> local = Platform::LocalCalendarTimeOf(time);
  if (!local) return {};
  return fmt::sprintf("%d-%02d-%02d %02d:%02d:%02d", local->year, local->month, local->day, local->hour, local->minute,
                      local->second);
}

}  // namespace WebAccess
