#include "platform/LocalTime.h"

#include <ctime>
#include <limits>

namespace Platform {
namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::int64_t kLargestFileTime = std::numeric_limits<std::int64_t>::max();

}  // namespace

std::optional<CalendarTime> LocalCalendarTimeOf(FileTime time) {
  if (time > static_cast<FileTime>(kLargestFileTime)) return std::nullopt;
  const auto ticks = static_cast<std::int64_t>(time);
  const std::time_t unixSeconds = ticks / kTicksPerSecond - kSecondsFrom1601To1970;

  std::tm local{};
  if (localtime_r(&unixSeconds, &local) == nullptr) return std::nullopt;

  // The local time must itself be a FILETIME, as on Windows, where the shift into the zone
  // fails when it leaves that range.
  const std::int64_t offsetTicks = static_cast<std::int64_t>(local.tm_gmtoff) * kTicksPerSecond;
  if (offsetTicks < 0 ? ticks < -offsetTicks : ticks > kLargestFileTime - offsetTicks) return std::nullopt;

  return CalendarTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace Platform
