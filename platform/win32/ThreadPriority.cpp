/*
 * Lowers the calling thread to below-normal priority and ignores any failure.
 */
#include "platform/ThreadPriority.h"

#include <windows.h>

namespace Platform {

void LowerCurrentThreadPriority() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace Platform
