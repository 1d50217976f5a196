/*
 * Reads the monotonic clock as nanoseconds from an unspecified start, for measuring elapsed time.
 */
#include "platform/Clock.h"

#include <time.h>

namespace Platform {

std::uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace Platform
