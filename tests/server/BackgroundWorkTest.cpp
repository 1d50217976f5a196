#include "web/server/BackgroundWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace {

using WebAccess::BackgroundWork;

constexpr std::chrono::seconds kWaitLimit{10};

// Tells, by its destruction, that a job was destroyed.
struct DestroyedFlag {
  explicit DestroyedFlag(std::atomic<bool>& flag) : flag(flag) {}
  ~DestroyedFlag() { flag = true; }
  std::atomic<bool>& flag;
};

TEST(BackgroundWorkTest, JobsRunOffTheCallersThread) {
  BackgroundWork work(2);
  std::promise<std::thread::id> ranOn;
  work.Post([&] { ranOn.set_value(std::this_thread::get_id()); });
  auto done = ranOn.get_future();
  ASSERT_EQ(done.wait_for(kWaitLimit), std::future_status::ready);
  EXPECT_NE(done.get(), std::this_thread::get_id());
}

TEST(BackgroundWorkTest, DrainWaitsForRunningJobsAndDropsTheRestUnrun) {
  BackgroundWork work(1);
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  work.Post([&started, released] {
    started.set_value();
    released.wait();
  });
  std::atomic<bool> queuedRan = false;
  std::atomic<bool> queuedDestroyed = false;
  work.Post([&queuedRan, holder = std::make_shared<DestroyedFlag>(queuedDestroyed)] { queuedRan = true; });
  ASSERT_EQ(started.get_future().wait_for(kWaitLimit), std::future_status::ready);

  auto drained = std::async(std::launch::async, [&] { work.Drain(); });
  EXPECT_EQ(drained.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "Drain returned while a job was still running";
  release.set_value();
  ASSERT_EQ(drained.wait_for(kWaitLimit), std::future_status::ready);
  EXPECT_FALSE(queuedRan);
  EXPECT_TRUE(queuedDestroyed);

  // Work posted after a drain runs on fresh threads.
  std::promise<void> again;
  work.Post([&] { again.set_value(); });
  EXPECT_EQ(again.get_future().wait_for(kWaitLimit), std::future_status::ready);
}

TEST(BackgroundWorkTest, AThrowingJobLeavesTheThreadServing) {
  BackgroundWork work(1);
  work.Post([] { throw std::runtime_error("job failed"); });
  std::promise<void> next;
  work.Post([&] { next.set_value(); });
  EXPECT_EQ(next.get_future().wait_for(kWaitLimit), std::future_status::ready);
}

}  // namespace
