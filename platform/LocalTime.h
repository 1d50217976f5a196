// File times as a person reads them: a FILETIME turned into the calendar time of the
// machine's current time zone.
#pragma once

#include <optional>

#include "platform/FileAttributes.h"

namespace Platform {

struct CalendarTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Empty when the time, or its local form, lies outside 1601-01-01 .. the largest FILETIME
// (0x7FFFFFFFFFFFFFFF), the range the Windows implementation can express; also empty when the
// C library cannot convert it. The zone is the one the C library last loaded (tzset).
std::optional<CalendarTime> LocalCalendarTimeOf(FileTime time);

}  // namespace Platform
