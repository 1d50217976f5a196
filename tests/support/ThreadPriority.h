// The calling thread's scheduling priority as the system reports it, for tests that check which
// threads run below the others.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace WebAccess::Tests {

// Larger for a thread that gets the processor first.
inline int CurrentThreadPriority() {
#ifdef _WIN32
  return GetThreadPriority(GetCurrentThread());
#else
  // A nice value: larger is lower.
  return -getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
#endif
}

}  // namespace WebAccess::Tests
