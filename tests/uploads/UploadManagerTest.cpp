// The upload manager driven directly, for the orderings a network test cannot force: a message
// arriving after sharing stopped, a connection object reused while still mapped, and a manager
// without registry or with an event callback that throws.
#include "web/transfers/UploadManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LayoutBuilder.h"
#include "tests/support/Sharing.h"
#include "tests/support/TempDir.h"
#include "web/share/ItemId.h"

namespace UploadTests {
namespace {

using namespace WebAccess;

// Builds a layout with one shared folder allowing Read and Write, refreshes the model from that
// layout, and keeps the folder's identifier as text for the metadata JSON.
class UploadManagerTest : public ::testing::Test {
 protected:
  UploadManagerTest() {
    folder = temp.MakeFolder("shared");
    row = layout.AddTarget(nullptr, folder, Access::Read | Access::Write);
    model.Refresh(&layout.view, &layout.cache);
    // folderId is the parentId that Metadata puts into every message.
    folderId = TestSupport::U8(ItemIdToText(TestSupport::LayoutBuilder::PayloadOf(row).id));
  }

  std::string Metadata(const std::string& name, int size) const {
    // The name is joined in unescaped, so callers pass plain names only.
    return R"({"filename":")" + name + R"(","parentId":")" + folderId + R"(","size":)" + std::to_string(size) + "}";
  }

  bool HasTemporaryFile() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // A temporary upload file is found by its ".qm-upload-" prefix; rfind from position 0
      // matches only at the start of the name.
      if (entry.path().filename().string().rfind(".qm-upload-", 0) == 0) return true;
    }
    return false;
  }

  UploadManager::EventCallback Recorder() {
    // Events are kept in the order the manager reports them.
    return [this](const UploadEvent& event) { events.push_back(event); };
  }

  TestSupport::TempDir temp;
  std::filesystem::path folder;
  TestSupport::LayoutBuilder layout;
  TestSupport::LayoutBuilder::Row* row = nullptr;
  ShareModel model;
  std::string folderId;
  std::vector<UploadEvent> events;
  // The key for one connection; other keys come from their own make_shared calls.
  UploadManager::ConnectionKey connection = std::make_shared<int>(1);
};

TEST_F(UploadManagerTest, MessagesAfterStopAllGetNoReply) {
  auto transfers = std::make_shared<TransferActivity>();
  UploadManager manager(model, transfers, Recorder());
  manager.OnOpen(connection, "10.0.0.5");
  ASSERT_EQ(manager.OnText(connection, Metadata("a.bin", 4)), "0");
  // Two of the four declared bytes are stored before the stop.
  ASSERT_EQ(manager.OnBinary(connection, "ab"), "2");

  // StopAll ends the running upload as SharingStopped; after it the same key gets no reply at all,
  // not an error.
  manager.StopAll();
  EXPECT_EQ(manager.OnBinary(connection, "cd"), std::nullopt);
  EXPECT_EQ(manager.OnText(connection, R"({"action":"complete"})"), std::nullopt);
  // The close after stopping reports nothing more.
  manager.OnClose(connection);

  // Two events only, Started and SharingStopped, with the 2 of 4 bytes reached before the stop.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, UploadEventKind::SharingStopped);
  EXPECT_EQ(events[1].clientAddress, "10.0.0.5");
  EXPECT_EQ(events[1].bytesTransferred, 2u);
  EXPECT_EQ(events[1].totalBytes, 4u);
  EXPECT_FALSE(HasTemporaryFile());
  EXPECT_TRUE(transfers->Snapshot().empty());
}

TEST_F(UploadManagerTest, ReopeningAMappedConnectionEndsTheOlderUploadAsClosed) {
  UploadManager manager(model, std::make_shared<TransferActivity>(), Recorder());
  manager.OnOpen(connection, "10.0.0.5");
  ASSERT_EQ(manager.OnText(connection, Metadata("a.bin", 4)), "0");

  // Opening a key that is still mapped ends its earlier upload as ConnectionClosed and removes the
  // temporary file before the new entry takes its place.
  manager.OnOpen(connection, "10.0.0.6");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, UploadEventKind::ConnectionClosed);
  EXPECT_FALSE(HasTemporaryFile());
  // The new entry is waiting for its own metadata.
  EXPECT_EQ(manager.OnText(connection, Metadata("a.bin", 0)), "0");
  EXPECT_EQ(manager.OnText(connection, R"({"action":"complete"})"), "DONE");
  EXPECT_EQ(events.back().clientAddress, "10.0.0.6");
}

TEST_F(UploadManagerTest, WorksWithoutRegistryAndSurvivesAThrowingCallback) {
  // No registry at all, and a callback that throws on every event; the upload still completes, so
  // the manager carries on after each throw.
  UploadManager manager(model, nullptr, [](const UploadEvent&) { throw std::runtime_error("log target gone"); });
  manager.OnOpen(connection, "10.0.0.5");
  EXPECT_EQ(manager.OnText(connection, Metadata("a.bin", 1)), "0");
  EXPECT_EQ(manager.OnBinary(connection, "z"), "1");
  EXPECT_EQ(manager.OnText(connection, R"({"action":"complete"})"), "DONE");
  EXPECT_TRUE(std::filesystem::exists(folder / "a.bin"));
}

TEST_F(UploadManagerTest, UnknownConnectionGetsNoReplyAndDestructionInterruptsRunningUploads) {
  {
    UploadManager manager(model, std::make_shared<TransferActivity>(), Recorder());
    // Before OnOpen the key is unknown: text and data get no reply and report no event.
    EXPECT_EQ(manager.OnText(connection, Metadata("a.bin", 4)), std::nullopt);
    EXPECT_EQ(manager.OnBinary(connection, "ab"), std::nullopt);
    manager.OnOpen(connection, "10.0.0.5");
    ASSERT_EQ(manager.OnText(connection, Metadata("a.bin", 4)), "0");
    ASSERT_TRUE(HasTemporaryFile());
  }
  // Destroying the manager ended the running upload the same way StopAll does, SharingStopped, and
  // removed its temporary file.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, UploadEventKind::SharingStopped);
  EXPECT_FALSE(HasTemporaryFile());
}

TEST_F(UploadManagerTest, UploadWithoutDataForTheStallLimitEndsAsClosedAndClosesItsConnectionOnce) {
  auto transfers = std::make_shared<TransferActivity>();
  UploadManager manager(model, transfers, Recorder());
  manager.SetStallLimit(std::chrono::milliseconds(50));
  std::atomic<int> closes = 0;
  std::atomic<int> waitingCloses = 0;
  // The third argument is called when the manager wants this connection closed.
  manager.OnOpen(connection, "10.0.0.5", [&] { ++closes; });
  const UploadManager::ConnectionKey waiting = std::make_shared<int>(2);
  // A second connection that stays without an upload for the whole test.
  manager.OnOpen(waiting, "10.0.0.6", [&] { ++waitingCloses; });
  ASSERT_EQ(manager.OnText(connection, Metadata("a.bin", 4)), "0");
  ASSERT_EQ(manager.OnBinary(connection, "ab"), "2");

  // Polls until the stall has called the close callback once.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return closes.load() == 1; }));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, UploadEventKind::ConnectionClosed);
  EXPECT_EQ(events[1].bytesTransferred, 2u);
  EXPECT_EQ(events[1].totalBytes, 4u);
  EXPECT_FALSE(HasTemporaryFile());
  EXPECT_TRUE(transfers->Snapshot().empty());
  // Forgotten like a closed connection: no reply, and its close reports nothing more.
  EXPECT_EQ(manager.OnBinary(connection, "cd"), std::nullopt);
  manager.OnClose(connection);
  manager.StopAll();
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(closes.load(), 1);
  // A connection that never started an upload holds nothing and is left to the server.
  EXPECT_EQ(waitingCloses.load(), 0);
}

TEST_F(UploadManagerTest, DataArrivingWithinTheStallLimitKeepsTheUploadGoing) {
  UploadManager manager(model, std::make_shared<TransferActivity>(), Recorder());
  // Each 200 ms pause is a third of this limit; the four come to 800 ms.
  manager.SetStallLimit(std::chrono::milliseconds(600));
  std::atomic<int> closes = 0;
  manager.OnOpen(connection, "10.0.0.5", [&] { ++closes; });
  ASSERT_EQ(manager.OnText(connection, Metadata("a.bin", 4)), "0");
  // Four pauses of a third of the limit: longer than the limit in all, never within it.
  for (const char* chunk : {"a", "b", "c", "d"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Each message arrives within the limit of the last, so the clock restarts every time; only
    // the presence of a reply is checked.
    ASSERT_TRUE(manager.OnBinary(connection, chunk).has_value());
  }
  EXPECT_EQ(manager.OnText(connection, R"({"action":"complete"})"), "DONE");
  EXPECT_EQ(closes.load(), 0);
}

// Replies given to a connection's reply sender, in the order they came.
class ReplyLog {
 public:
  // Replies may come from the manager's upload thread, so each is stored under the mutex and
  // waiters are woken.
  UploadManager::ReplySender Sender() {
    return [this](std::string reply) {
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(reply));
      changed_.notify_all();
    };
  }
  // The first `count` replies, once that many came.
  std::vector<std::string> WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Waits at most kWaitLimit; on timeout the replies so far are returned and the comparison
    // fails instead of hanging.
    changed_.wait_for(lock, TestSupport::kWaitLimit, [&] { return replies_.size() >= count; });
    // A copy taken under the lock.
    return replies_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> replies_;
};

UploadManager::ReceivedMessage Received(std::string bytes, bool isBinary) {
  // The owner travels with the message, so the bytes stay alive while the message waits in the
  // queue after the caller's string is gone.
  auto owner = std::make_shared<const std::string>(std::move(bytes));
  return {*owner, owner, isBinary};
}

TEST_F(UploadManagerTest, QueuedMessagesAndTheCloseAreHandledInArrivalOrder) {
  UploadManager manager(model, std::make_shared<TransferActivity>(), Recorder());
  ReplyLog replies;
  // No close callback and a reply sender: queued messages answer through the sender instead of a
  // return value.
  manager.OnOpen(connection, "10.0.0.5", {}, replies.Sender());
  manager.QueueMessage(connection, Received(Metadata("a.bin", 4), false));
  manager.QueueMessage(connection, Received("ab", true));
  manager.QueueMessage(connection, Received("cd", true));
  manager.QueueMessage(connection, Received(R"({"action":"complete"})", false));
  // The close is queued after the four messages and must not be handled before them.
  manager.QueueClose(connection);

  // Replies come as running totals and in queue order: "0", then 2 and 4 bytes, then "DONE".
  EXPECT_EQ(replies.WaitFor(4), (std::vector<std::string>{"0", "2", "4", "DONE"}));
  // A handled close unmaps the key, after which data gets no reply; polling for that shows the
  // close ran.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !manager.OnBinary(connection, "x").has_value(); }))
      << "the close was not handled";
  // Both data messages were written in the order queued.
  EXPECT_EQ(TestSupport::ReadFile(folder / "a.bin"), "abcd");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, UploadEventKind::Completed);
}

// One upload thread, held by another connection's metadata: the data that arrives meanwhile waits
// for its write longer than the stall limit, but it did arrive within it each time.
TEST_F(UploadManagerTest, AMessageCountsForTheStallClockWhenItArrivesNotWhenItIsWritten) {
  std::promise<void> holding;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  UploadManager manager(
      model, std::make_shared<TransferActivity>(),
      [&](const UploadEvent& event) {
        // Blocks the upload thread inside held.bin's Started event until release; holding tells
        // the test it is blocked.
        if (event.kind == UploadEventKind::Started && event.fileName == u"held.bin") {
          holding.set_value();
          released.wait();
        }
      },
      1);
  constexpr std::chrono::milliseconds kStallLimit{300};
  manager.SetStallLimit(kStallLimit);
  std::atomic<int> closes = 0;
  ReplyLog replies;
  manager.OnOpen(
      connection, "10.0.0.5", [&] { ++closes; }, replies.Sender());
  // a.bin is started by a direct call, not queued, so it runs before the thread is held.
  ASSERT_EQ(manager.OnText(connection, Metadata("a.bin", 4)), "0");

  const UploadManager::ConnectionKey other = std::make_shared<int>(2);
  manager.OnOpen(other, "10.0.0.6");
  manager.QueueMessage(other, Received(Metadata("held.bin", 0), false));
  // Once the thread is held, none of the bytes queued next can be written before release.
  ASSERT_EQ(holding.get_future().wait_for(TestSupport::kWaitLimit), std::future_status::ready);
  // Four bytes a third of the limit apart: twice the limit in all, never the limit between two.
  for (const char* byte : {"a", "b", "c", "d"}) {
    std::this_thread::sleep_for(kStallLimit / 3);
    manager.QueueMessage(connection, Received(byte, true));
  }
  // Released about 400 ms after the first byte was queued, beyond the 300 ms limit; a clock
  // counting from the write would have ended the upload.
  release.set_value();

  // Each byte is answered with the running total once the thread is free.
  EXPECT_EQ(replies.WaitFor(4), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(manager.OnText(connection, R"({"action":"complete"})"), "DONE");
  // The stall never fired, so the close callback was not called.
  EXPECT_EQ(closes.load(), 0);
}

}  // namespace
}  // namespace UploadTests
