// The order in which waiting jobs start, without threads: each job records its name when run, and
// the tests take jobs one by one as threads would.
#include "web/work/JobQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using WebAccess::BackgroundJob;
using WebAccess::JobQueue;

// Each job run appends its name to ran, and the queue hands every job it lets go of to dropped, so
// both the order of runs and what was discarded can be checked.
class JobQueueTest : public ::testing::Test {
 protected:
  // With no stillWanted the job counts as wanted, which is why b1 runs in the test with unwanted
  // jobs.
  BackgroundJob Named(const std::string& key, const std::string& name, std::function<bool()> stillWanted = {}) {
    return BackgroundJob{[this, name] { ran.push_back(name); }, key, std::move(stillWanted)};
  }

  // Takes and runs the next job; its key, or nothing when none may start.
  std::optional<std::string> RunNext(JobQueue& queue) {
    // Take may move unwanted jobs it passes over into dropped before it returns a job or nothing.
    std::optional<BackgroundJob> job = queue.Take(dropped);
    if (!job) return std::nullopt;
    // Finished is not called here, so the key stays counted as running until the caller calls it.
    job->run();
    return job->key;
  }

  std::vector<std::string> ran;
  std::vector<BackgroundJob> dropped;
};

TEST_F(JobQueueTest, KeysTakeTurnsWhateverOrderTheirJobsCameIn) {
  JobQueue queue({});
  for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
           {"a", "a1"}, {"a", "a2"}, {"a", "a3"}, {"b", "b1"}, {"c", "c1"}, {"b", "b2"}}) {
    ASSERT_TRUE(queue.Push(Named(key, name), dropped));
  }
  while (const auto key = RunNext(queue)) queue.Finished(*key);
  // Keys take turns in the order they first arrived: one job each from a, b and c, then a and b
  // again, then the last a.
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "a3"}));
  EXPECT_EQ(queue.Waiting(), 0u);
}

TEST_F(JobQueueTest, AKeyAtItsRunningLimitWaitsUntilOneOfItsJobsFinishes) {
  JobQueue queue({.maxWaiting = 0, .maxRunningPerKey = 1});
  ASSERT_TRUE(queue.Push(Named("a", "a1"), dropped));
  ASSERT_TRUE(queue.Push(Named("a", "a2"), dropped));
  ASSERT_TRUE(queue.Push(Named("b", "b1"), dropped));

  EXPECT_EQ(RunNext(queue), "a");
  EXPECT_EQ(RunNext(queue), "b");
  // a1 and b1 count as running, and a2 is held by a's limit of one, so nothing can start.
  EXPECT_FALSE(queue.HasStartable());
  EXPECT_EQ(RunNext(queue), std::nullopt);
  queue.Finished("a");
  EXPECT_TRUE(queue.HasStartable());
  EXPECT_EQ(RunNext(queue), "a");
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1", "a2"}));
}

TEST_F(JobQueueTest, UnwantedJobsAreDroppedWhenTheirTurnComesAndWhenTheQueueIsFull) {
  // The queue is full at two waiting jobs, so c is refused while both are still wanted, and the
  // refused job goes to dropped.
  JobQueue queue({.maxWaiting = 2, .maxRunningPerKey = 0});
  auto gone = std::make_shared<bool>(false);
  const auto connected = [gone] { return !*gone; };
  ASSERT_TRUE(queue.Push(Named("a", "a1", connected), dropped));
  ASSERT_TRUE(queue.Push(Named("b", "b1"), dropped));
  EXPECT_FALSE(queue.Push(Named("c", "refused"), dropped));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped.back().key, "c");

  *gone = true;
  // With a1 no longer wanted, pushing to the full queue drops a1 to make room for c1.
  EXPECT_TRUE(queue.Push(Named("c", "c1"), dropped));
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped.back().key, "a");

  // b comes first because a1 has already been dropped.
  ASSERT_EQ(RunNext(queue), "b");
  // d1 is already unwanted when pushed; it is accepted and dropped only when its turn comes.
  ASSERT_TRUE(queue.Push(Named("d", "d1", connected), dropped));
  while (const auto key = RunNext(queue)) queue.Finished(*key);
  EXPECT_EQ(ran, (std::vector<std::string>{"b1", "c1"}));
  ASSERT_EQ(dropped.size(), 3u);
  EXPECT_EQ(dropped.back().key, "d");
}

TEST_F(JobQueueTest, TakeAllHandsOverEveryWaitingJobAndLeavesNothingToStart) {
  JobQueue queue({.maxWaiting = 0, .maxRunningPerKey = 1});
  for (const char* key : {"a", "a", "b"}) ASSERT_TRUE(queue.Push(Named(key, key), dropped));
  ASSERT_EQ(RunNext(queue), "a");
  // The two jobs still waiting, a2 and b, are handed over; the running a is not among them.
  EXPECT_EQ(queue.TakeAll().size(), 2u);
  EXPECT_EQ(queue.Waiting(), 0u);
  EXPECT_FALSE(queue.HasStartable());
  // The running job's key stays counted until it finishes.
  ASSERT_TRUE(queue.Push(Named("a", "a3"), dropped));
  EXPECT_FALSE(queue.HasStartable());
  queue.Finished("a");
  // Only once a has finished can a3 start.
  EXPECT_EQ(RunNext(queue), "a");
}

}  // namespace
