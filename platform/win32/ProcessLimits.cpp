#include "platform/ProcessLimits.h"

namespace Platform {

// Windows sets no per-process limit on open sockets or handles that a server could raise.
std::uint64_t RaiseOpenDescriptorLimit() {
  return 0;
}

}  // namespace Platform
