#include "platform/ThreadPriority.h"

#include "tests/support/ThreadPriority.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using WebAccess::Tests::CurrentThreadPriority;

TEST(ThreadPriority, LowersOnlyTheCallingThread) {
  const int before = CurrentThreadPriority();
  int lowered = before;
  std::thread([&] {
    Platform::LowerCurrentThreadPriority();
    lowered = CurrentThreadPriority();
  }).join();
  EXPECT_LT(lowered, before);
  EXPECT_EQ(CurrentThreadPriority(), before);
}

}  // namespace
