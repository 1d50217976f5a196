// A monotonic clock for durations and transfer speeds; never jumps with the wall clock.
#pragma once

#include <cstdint>

namespace Platform {

std::uint64_t MonotonicNanoseconds();

}  // namespace Platform
