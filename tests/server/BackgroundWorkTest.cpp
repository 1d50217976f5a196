#include "web/server/BackgroundWork.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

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

// Two sequences on two threads: each runs its own jobs one at a time and in order.
TEST(BackgroundWorkTest, ASequenceRunsItsJobsOneAtATimeInOrder) {
  BackgroundWork work(2);
  constexpr int kJobs = 200;
  struct Track {
    std::shared_ptr<BackgroundWork::Sequence> sequence;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order;  // written by one job at a time
  };
  std::array<Track, 2> tracks;
  std::promise<void> allDone;
  std::atomic<int> finished = 0;
  for (Track& track : tracks) track.sequence = std::make_shared<BackgroundWork::Sequence>(work);
  for (int i = 0; i < kJobs; ++i) {
    for (Track& track : tracks) {
      track.sequence->Post([&track, &finished, &allDone, i] {
        if (track.running.fetch_add(1) != 0) track.overlapped = true;
        track.order.push_back(i);
        std::this_thread::yield();
        track.running.fetch_sub(1);
        if (finished.fetch_add(1) + 1 == 2 * kJobs) allDone.set_value();
      });
    }
  }
  ASSERT_EQ(allDone.get_future().wait_for(kWaitLimit), std::future_status::ready);
  for (const Track& track : tracks) {
    EXPECT_FALSE(track.overlapped);
    ASSERT_EQ(track.order.size(), static_cast<std::size_t>(kJobs));
    for (int i = 0; i < kJobs; ++i) EXPECT_EQ(track.order[i], i);
  }
}

}  // namespace
