// The background work's threads, driven with promises so that every ordering the tests need is
// forced rather than hoped for: a job held running while others are posted, a stop begun while a
// sequence's job still runs.
#include "web/work/BackgroundWork.h"

#include "tests/support/ThreadPriority.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using WebAccess::BackgroundJob;
using WebAccess::BackgroundWork;

constexpr std::chrono::seconds kWaitLimit{10};

// Tells, by its destruction, that a job was destroyed.
struct DestroyedFlag {
  explicit DestroyedFlag(std::promise<void>& destroyed) : destroyed(destroyed) {}
  ~DestroyedFlag() { destroyed.set_value(); }
  std::promise<void>& destroyed;
};

// A job that says when it started and then runs until the test lets it end.
class HeldJob {
 public:
  std::function<void()> Job() {
    return [this] {
      started_.set_value();
      released_.wait();
    };
  }
  bool WaitUntilStarted() { return startedSeen_.wait_for(kWaitLimit) == std::future_status::ready; }
  void Release() { release_.set_value(); }

 private:
  std::promise<void> started_;
  std::future<void> startedSeen_ = started_.get_future();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

// Watches one job: whether it ran, and when it was destroyed.
class WatchedJob {
 public:
  std::function<void()> Job() {
    return [this, holder = std::make_shared<DestroyedFlag>(destroyed_)] { ran_ = true; };
  }
  bool Ran() const { return ran_; }
  bool Destroyed() { return destroyedSeen_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  bool WaitUntilDestroyed() { return destroyedSeen_.wait_for(kWaitLimit) == std::future_status::ready; }

 private:
  std::atomic<bool> ran_ = false;
  std::promise<void> destroyed_;
  std::future<void> destroyedSeen_ = destroyed_.get_future();
};

BackgroundWork::Limits Threads(std::size_t threads) {
  return {.threads = threads, .queue = {}};
}

template <class Future>
bool IsReady(Future& future) {
  return future.wait_for(kWaitLimit) == std::future_status::ready;
}

TEST(BackgroundWorkTest, JobsRunOffTheCallersThread) {
  BackgroundWork work(Threads(2));
  std::promise<std::thread::id> ranOn;
  work.Post([&] { ranOn.set_value(std::this_thread::get_id()); });
  auto done = ranOn.get_future();
  ASSERT_TRUE(IsReady(done));
  EXPECT_NE(done.get(), std::this_thread::get_id());
}

// The work is bulk by nature, and short requests on the event loops come first.
TEST(BackgroundWorkTest, JobsRunBelowThePriorityOfThePostingThread) {
  BackgroundWork work(Threads(1));
  std::promise<int> priority;
  work.Post([&] { priority.set_value(WebAccess::Tests::CurrentThreadPriority()); });
  auto seen = priority.get_future();
  ASSERT_TRUE(IsReady(seen));
  EXPECT_LT(seen.get(), WebAccess::Tests::CurrentThreadPriority());
}

TEST(BackgroundWorkTest, StopWaitsForRunningJobsAndDropsTheRestUnrun) {
  BackgroundWork work(Threads(1));
  HeldJob running;
  WatchedJob queued;
  work.Post(running.Job());
  work.Post(queued.Job());
  ASSERT_TRUE(running.WaitUntilStarted());

  auto stopped = std::async(std::launch::async, [&] { work.Stop(); });
  ASSERT_TRUE(queued.WaitUntilDestroyed());
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "Stop returned while a job was still running";
  running.Release();
  ASSERT_TRUE(IsReady(stopped));
  EXPECT_FALSE(queued.Ran());

  // Work posted after a stop runs on fresh threads.
  std::promise<void> again;
  work.Post([&] { again.set_value(); });
  auto ranAgain = again.get_future();
  EXPECT_TRUE(IsReady(ranAgain));
}

TEST(BackgroundWorkTest, AThrowingJobLeavesTheThreadServing) {
  BackgroundWork work(Threads(1));
  work.Post([] { throw std::runtime_error("job failed"); });
  std::promise<void> next;
  work.Post([&] { next.set_value(); });
  auto ran = next.get_future();
  EXPECT_TRUE(IsReady(ran));
}

// Two sequences on two threads: each runs its own jobs one at a time and in order.
TEST(BackgroundWorkTest, ASequenceRunsItsJobsOneAtATimeInOrder) {
  BackgroundWork work(Threads(2));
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
  auto done = allDone.get_future();
  ASSERT_TRUE(IsReady(done));
  for (const Track& track : tracks) {
    EXPECT_FALSE(track.overlapped);
    ASSERT_EQ(track.order.size(), static_cast<std::size_t>(kJobs));
    for (int i = 0; i < kJobs; ++i) EXPECT_EQ(track.order[i], i);
  }
}

// A sequence's job that ends while a stop waits for it would post the sequence's next turn. That
// turn is refused: no thread is started behind the stop's back, and the sequence's waiting job is
// released before Stop returns, never run.
TEST(BackgroundWorkTest, ASequenceJobEndingDuringStopStartsNothingAndReleasesTheSequence) {
  BackgroundWork work(Threads(1));
  auto sequence = std::make_shared<BackgroundWork::Sequence>(work);
  HeldJob running;
  WatchedJob next;
  ASSERT_TRUE(sequence->Post(running.Job()));
  ASSERT_TRUE(sequence->Post(next.Job()));
  ASSERT_TRUE(running.WaitUntilStarted());
  // Waits on the only thread, so it is still queued when the stop begins.
  WatchedJob stopBegan;
  work.Post(stopBegan.Job());

  auto stopped = std::async(std::launch::async, [&] { work.Stop(); });
  ASSERT_TRUE(stopBegan.WaitUntilDestroyed());
  running.Release();
  ASSERT_TRUE(IsReady(stopped));

  EXPECT_FALSE(work.HasThreads()) << "a thread was started behind the stop's back";
  EXPECT_TRUE(next.Destroyed()) << "the sequence still holds its waiting job";
  EXPECT_FALSE(next.Ran());
  // The sequence has ended: what it is given now is refused and destroyed at once.
  WatchedJob late;
  EXPECT_FALSE(sequence->Post(late.Job()));
  EXPECT_TRUE(late.Destroyed());
  EXPECT_FALSE(late.Ran());
}

TEST(BackgroundWorkTest, AJobNoLongerWantedWhenItsTurnComesIsDroppedUnrun) {
  BackgroundWork work(Threads(1));
  HeldJob running;
  work.Post(running.Job());
  ASSERT_TRUE(running.WaitUntilStarted());
  auto clientConnected = std::make_shared<std::atomic<bool>>(true);
  WatchedJob abandoned;
  ASSERT_TRUE(
      work.Post(BackgroundJob{abandoned.Job(), "folder", [clientConnected] { return clientConnected->load(); }}));
  std::promise<void> after;
  work.Post([&] { after.set_value(); });

  clientConnected->store(false);
  running.Release();
  auto ranAfter = after.get_future();
  ASSERT_TRUE(IsReady(ranAfter));
  EXPECT_TRUE(abandoned.Destroyed());
  EXPECT_FALSE(abandoned.Ran());
}

// The bound counts waiting jobs. A full queue first lets go of the jobs nobody wants any more,
// and refuses a new job only when all that wait are still wanted.
TEST(BackgroundWorkTest, AFullQueueRefusesNewJobsUnlessItCanDropUnwantedOnes) {
  BackgroundWork work({.threads = 1, .queue = {.maxWaiting = 2, .maxRunningPerKey = 0}});
  HeldJob running;
  work.Post(running.Job());
  ASSERT_TRUE(running.WaitUntilStarted());
  auto firstWanted = std::make_shared<std::atomic<bool>>(true);
  WatchedJob first;
  WatchedJob second;
  ASSERT_TRUE(work.Post(BackgroundJob{first.Job(), "a", [firstWanted] { return firstWanted->load(); }}));
  ASSERT_TRUE(work.Post(second.Job()));

  WatchedJob refused;
  EXPECT_FALSE(work.Post(refused.Job()));
  EXPECT_TRUE(refused.Destroyed());

  firstWanted->store(false);
  WatchedJob admitted;
  EXPECT_TRUE(work.Post(admitted.Job()));
  EXPECT_TRUE(first.Destroyed());
  running.Release();
  ASSERT_TRUE(second.WaitUntilDestroyed());
  ASSERT_TRUE(admitted.WaitUntilDestroyed());
  EXPECT_TRUE(second.Ran());
  EXPECT_TRUE(admitted.Ran());
  EXPECT_FALSE(first.Ran());
  EXPECT_FALSE(refused.Ran());
}

// One folder's many listings wait; another folder's listing still gets the thread that its key's
// running limit keeps free, while every job of the first is held.
TEST(BackgroundWorkTest, AKeysManyJobsNeverKeepAnotherKeysJobWaiting) {
  BackgroundWork work({.threads = 2, .queue = {.maxWaiting = 0, .maxRunningPerKey = 1}});
  std::vector<std::unique_ptr<HeldJob>> slowFolder;
  for (int i = 0; i < 5; ++i) {
    slowFolder.push_back(std::make_unique<HeldJob>());
    work.Post(BackgroundJob{slowFolder.back()->Job(), "slow", {}});
  }
  ASSERT_TRUE(slowFolder.front()->WaitUntilStarted());
  std::promise<void> otherListed;
  work.Post(BackgroundJob{[&] { otherListed.set_value(); }, "other", {}});
  auto listed = otherListed.get_future();
  EXPECT_TRUE(IsReady(listed));
  for (auto& job : slowFolder) job->Release();
  work.Stop();
}

}  // namespace
