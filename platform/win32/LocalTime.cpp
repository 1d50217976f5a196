/*
 * Turns a 64-bit FileTime into calendar fields in the current local time zone by way of UTC. It
 * returns nullopt when either system conversion refuses the value.
 */
#include "platform/LocalTime.h"

#include <windows.h>

namespace Platform {

std::optional<CalendarTime> LocalCalendarTimeOf(FileTime time) {
  FILETIME fileTime{};
  fileTime.dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFFu);
  fileTime.dwHighDateTime = static_cast<DWORD>(time >> 32);
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&fileTime, &utc)) return std::nullopt;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return std::nullopt;
  return CalendarTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace Platform
