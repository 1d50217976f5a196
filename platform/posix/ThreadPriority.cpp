#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Platform {

namespace {

// Five nice steps give a thread about a third of the weight of a normal one.
constexpr int kBulkNiceSteps = 5;
constexpr int kLowestNice = 19;

}  // namespace

void LowerCurrentThreadPriority() {
  // Linux keeps a nice value for each thread, named by its thread id.
  const auto thread = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  setpriority(PRIO_PROCESS, thread, std::min(current + kBulkNiceSteps, kLowestNice));
}

}  // namespace Platform
