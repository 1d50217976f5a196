/*
 * Tests TransferActivity, a registry of running transfers. Begin adds a row and returns its id.
 * Progress goes in through UpdateProgress or a counter handle from ProgressOf, and each answer
 * says whether to keep going. RequestCancel marks a row, Remove drops it, and Snapshot copies the
 * rows with a speed worked out from the registry's clock. ManualClock lets a test set that clock
 * by hand.
 */
#include "web/transfers/TransferActivity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace WebAccess {
namespace {

// A clock the test moves by hand.
struct ManualClock {
  // The reading sits behind a shared pointer, so the lambda from Reader and the test see one
  // value, and the lambda stays valid on its own. It starts at 1,000.
  std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(1'000);
  TransferActivity::Clock Reader() const {
    return [now = now] { return now->load(); };
  }
};

// Looks the id up in a fresh snapshot; a missing row comes back default-constructed.
ActiveTransfer RowOf(const TransferActivity& registry, std::uint64_t id) {
  const auto rows = registry.Snapshot();
  const auto row = std::ranges::find(rows, id, &ActiveTransfer::id);
  return row == rows.end() ? ActiveTransfer{} : *row;
}

// Ids count up from 1, and a removed id is not handed out again: the next Begin gets 2.
TEST(TransferActivityTest, IdsStartAtOneAndAreNeverReused) {
  TransferActivity registry;
  EXPECT_TRUE(registry.Snapshot().empty());
  const std::uint64_t first = registry.Begin(TransferDirection::Download, "10.0.0.2", u"a.txt", 10);
  EXPECT_EQ(first, 1u);
  registry.Remove(first);
  EXPECT_EQ(registry.Begin(TransferDirection::Upload, "10.0.0.3", u"b.txt", 20), 2u);
}

TEST(TransferActivityTest, BeginRecordsTheRowAsGiven) {
  ManualClock clock;
  TransferActivity registry(clock.Reader());
  const std::uint64_t id = registry.Begin(TransferDirection::Upload, "192.168.1.7", u"r\u00E9sum\u00E9.pdf", 4096);
  const auto rows = registry.Snapshot();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, id);
  EXPECT_EQ(rows[0].direction, TransferDirection::Upload);
  EXPECT_EQ(rows[0].clientAddress, "192.168.1.7");
  EXPECT_EQ(rows[0].fileName, u"r\u00E9sum\u00E9.pdf");
  EXPECT_EQ(rows[0].totalBytes, 4096u);
  EXPECT_EQ(rows[0].bytesTransferred, 0u);
  EXPECT_FALSE(rows[0].cancelRequested);
  EXPECT_EQ(rows[0].startedAt, 1'000);
}

// Speed is bytes so far divided by the time since startedAt. Here 300,000 bytes over 2,000,000,000
// clock units give 150,000 per second, so the clock counts nanoseconds. With no elapsed time, or a
// reading before the start, the speed is 0 rather than infinite or negative.
TEST(TransferActivityTest, SpeedIsTheAverageSinceTheStartAndZeroWithoutElapsedTime) {
  ManualClock clock;
  TransferActivity registry(clock.Reader());
  const std::uint64_t id = registry.Begin(TransferDirection::Download, "10.0.0.2", u"a.bin", 1'000'000);
  ASSERT_TRUE(registry.UpdateProgress(id, 300'000));

  EXPECT_EQ(RowOf(registry, id).bytesPerSecond, 0.0);  // snapshot at the very start
  clock.now->store(0);
  EXPECT_EQ(RowOf(registry, id).bytesPerSecond, 0.0);  // a clock reading before the start
  clock.now->store(1'000 + 2'000'000'000);
  const ActiveTransfer row = RowOf(registry, id);
  EXPECT_EQ(row.bytesTransferred, 300'000u);
  EXPECT_DOUBLE_EQ(row.bytesPerSecond, 150'000.0);
}

TEST(TransferActivityTest, CancelStopsTheTransferOnceAndOnlyForARunningRow) {
  TransferActivity registry;
  const std::uint64_t id = registry.Begin(TransferDirection::Download, "10.0.0.2", u"a.bin", 100);
  EXPECT_TRUE(registry.UpdateProgress(id, 10));
  EXPECT_TRUE(registry.RequestCancel(id));
  EXPECT_FALSE(registry.RequestCancel(id));  // the second request does nothing
  // Once a row is cancelled, every update answers false but still stores its count.
  EXPECT_FALSE(registry.UpdateProgress(id, 42));
  const ActiveTransfer row = RowOf(registry, id);
  EXPECT_EQ(row.bytesTransferred, 42u);  // stored even though the answer is "stop"
  EXPECT_TRUE(row.cancelRequested);
}

TEST(TransferActivityTest, RemovedRowsCountAsCancelledAndIgnoreEverythingElse) {
  TransferActivity registry;
  const std::uint64_t kept = registry.Begin(TransferDirection::Download, "10.0.0.2", u"kept", 1);
  const std::uint64_t gone = registry.Begin(TransferDirection::Upload, "10.0.0.2", u"gone", 1);
  // Removing twice, or removing an unknown id, changes nothing. A removed id then answers false to
  // updates and cancels, and the other row is untouched.
  registry.Remove(gone);
  registry.Remove(gone);
  registry.Remove(999);
  EXPECT_FALSE(registry.UpdateProgress(gone, 1));
  EXPECT_FALSE(registry.RequestCancel(gone));
  const auto rows = registry.Snapshot();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, kept);
  EXPECT_FALSE(rows[0].cancelRequested);
}

// A download updates its row through the row's counters, not the registry: the same answers.
TEST(TransferActivityTest, ARowsOwnCountersStoreProgressAndStopOnCancelOrRemoval) {
  TransferActivity registry;
  const std::uint64_t cancelled = registry.Begin(TransferDirection::Download, "10.0.0.2", u"a.bin", 100);
  const std::uint64_t removed = registry.Begin(TransferDirection::Download, "10.0.0.2", u"b.bin", 100);
  // A handle to the row's own counters; an unknown id gives null.
  const auto cancelledProgress = registry.ProgressOf(cancelled);
  const auto removedProgress = registry.ProgressOf(removed);
  ASSERT_TRUE(cancelledProgress && removedProgress);
  EXPECT_EQ(registry.ProgressOf(999), nullptr);

  EXPECT_TRUE(cancelledProgress->Update(10));
  EXPECT_EQ(RowOf(registry, cancelled).bytesTransferred, 10u);
  EXPECT_TRUE(registry.UpdateProgress(cancelled, 20));
  EXPECT_TRUE(cancelledProgress->Update(30));
  ASSERT_TRUE(registry.RequestCancel(cancelled));
  EXPECT_FALSE(cancelledProgress->Update(42));
  EXPECT_EQ(RowOf(registry, cancelled).bytesTransferred, 42u);
  EXPECT_TRUE(RowOf(registry, cancelled).cancelRequested);

  EXPECT_TRUE(removedProgress->Update(5));
  registry.Remove(removed);
  // A handle kept past Remove still answers, with false, while ProgressOf no longer finds the row.
  EXPECT_FALSE(removedProgress->Update(6));
  EXPECT_EQ(registry.ProgressOf(removed), nullptr);
}

}  // namespace
}  // namespace WebAccess
