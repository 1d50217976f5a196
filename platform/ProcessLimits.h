// Limits the system puts on this process that a server has to plan around.
#pragma once

#include <cstdint>

namespace Platform {

// Raises the soft limit on open descriptors to the hard limit, so that many connections do not
// run the process out of descriptors long before the system would allow. Returns the soft
// limit now in force, or 0 when the system sets no such per-process limit (or cannot tell).
std::uint64_t RaiseOpenDescriptorLimit();

}  // namespace Platform
