// Sets the process time zone for one test and puts the former one back afterwards, so file
// times format the same on every machine.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace WebAccess::Testing {

#ifdef _WIN32
// Windows takes the zone from the system, not from the process environment, and changing it is
// an administrator's act; the test runner starts the Windows tests in UTC (TZ=UTC for Wine,
// see cmake/wine-run.in), so only that zone can be asked for.
class TimeZoneGuard {
 public:
  explicit TimeZoneGuard(const char* zone) { Set(zone); }
  void Set(const char* zone) {
    if (std::string_view(zone) != "UTC") throw std::logic_error("only UTC can be set on Windows");
  }
};
#else
class TimeZoneGuard {
 public:
  explicit TimeZoneGuard(const char* zone) {
    if (const char* former = std::getenv("TZ")) former_ = former;
    Set(zone);
  }
  ~TimeZoneGuard() {
    if (former_) {
      ::setenv("TZ", former_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZoneGuard(const TimeZoneGuard&) = delete;
  TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

  void Set(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> former_;
};
#endif

}  // namespace WebAccess::Testing
