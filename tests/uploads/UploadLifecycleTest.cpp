// How an upload ends from outside its own messages: the browser closing, the framework's
// payload limit, the host removing Write, cancelling or stopping sharing; and who may upgrade.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/uploads/UploadServerFixture.h"

namespace UploadTests {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

class UploadLifecycle : public UploadServerTest {
 protected:
  void SetUp() override {
    UploadServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartSharing());
  }

  // Connects and starts an upload of f.bin with two of its `size` bytes stored.
  void StartUpload(UploadClient& client, std::uint64_t size = 10) {
    // Each ASSERT here only returns from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test itself.
    ASSERT_TRUE(client.Connect(port).upgraded);
    // Accepted metadata is answered with "0", the number of bytes stored so far.
    ASSERT_EQ(client.Text(MetadataFor("f.bin", size)), "0");
    // Each data reply is the running total of stored bytes, so after "ab" it is "2".
    ASSERT_EQ(client.Binary("ab"), "2");
    // Accepted metadata leaves exactly one temporary file in the shared folder; the tests below
    // check that it goes away.
    ASSERT_EQ(TempFiles().size(), 1u);
  }
};

TEST_F(UploadLifecycle, ClosingDuringAnUploadLogsTheInterruptionAndRemovesTheTemporaryFile) {
  UploadClient client;
  ASSERT_NO_FATAL_FAILURE(StartUpload(client));
  // Closing without sending complete leaves the upload at 2 of its 10 bytes.
  EXPECT_TRUE(client.socket.Close());

  // Close handling runs on the server's side of the socket, so the test polls for the line instead
  // of reading the log at once.
  EXPECT_TRUE(WaitForClientLine("Upload interrupted (connection closed): \"f.bin\" (2 of 10 bytes received)"));
  EXPECT_TRUE(WaitUntil([&] { return TempFiles().empty(); }));
  EXPECT_TRUE(Transfers().empty());
  // The partly received data never becomes f.bin.
  EXPECT_FALSE(std::filesystem::exists(shared / "f.bin"));
}

TEST_F(UploadLifecycle, ClosingAfterDoneLogsNothingMore) {
  UploadClient client;
  ASSERT_TRUE(client.Connect(port).upgraded);
  ASSERT_EQ(client.Text(MetadataFor("f.bin", 2)), "0");
  ASSERT_EQ(client.Binary("ab"), "2");
  // After DONE the file is in place, so the close that follows must not add an interrupted line.
  ASSERT_EQ(client.Text(kComplete), "DONE");
  EXPECT_TRUE(client.socket.Close());
  // Stopping waits for every connection's close handling, so all its lines are written by now.
  server.Stop();

  // Exactly two lines, started and completed: the close added nothing.
  EXPECT_EQ(ClientLines(),
            (std::vector<std::string>{"Upload started: \"f.bin\" (2 bytes)", "Upload completed: \"f.bin\" (2 bytes)"}));
  EXPECT_EQ(ReadFile(shared / "f.bin"), "ab");
}

TEST_F(UploadLifecycle, TheLargestDataMessageIsAcceptedAndOneByteMoreClosesTheConnection) {
  UploadClient client;
  ASSERT_TRUE(client.Connect(port).upgraded);
  // Three MiB are announced so that a 1 MiB message stays within the declared size and only the
  // message size limit can refuse the next one.
  ASSERT_EQ(client.Text(MetadataFor("f.bin", 3 * kMiB)), "0");
  EXPECT_EQ(client.Binary(std::string(kMiB, 'a')), "1048576");

  // One byte over the largest data message; 1009 is the WebSocket close code for a message too
  // big, and no reply comes before it.
  ASSERT_TRUE(client.socket.SendBinary(std::string(kMiB + 1, 'b')));
  EXPECT_EQ(client.socket.ReadClose(), 1009);
  // Only the first message was counted: 1048576 of 3 × 1048576 = 3145728 bytes.
  EXPECT_TRUE(
      WaitForClientLine("Upload interrupted (connection closed): \"f.bin\" (1048576 of 3145728 bytes received)"));
  EXPECT_TRUE(WaitUntil([&] { return TempFiles().empty(); }));
}

TEST_F(UploadLifecycle, UploadThatReceivesNoDataForTheStallLimitIsEndedAndItsConnectionClosed) {
  // Shortened so the stall ends the upload within a fraction of a second.
  server.GetServices().uploads.SetStallLimit(300ms);
  UploadClient client;
  ASSERT_NO_FATAL_FAILURE(StartUpload(client));
  // A browser that answers pings but sends no data keeps nothing alive.
  EXPECT_TRUE(client.socket.Ping());

  // The server closes the connection itself; the test only requires that a close arrives.
  EXPECT_TRUE(client.socket.ReadClose().has_value());
  EXPECT_TRUE(WaitForClientLine("Upload interrupted (connection closed): \"f.bin\" (2 of 10 bytes received)"));
  EXPECT_TRUE(WaitUntil([&] { return TempFiles().empty(); }));
  EXPECT_TRUE(Transfers().empty());
  // Stop waits for close handling, so the count below sees every line.
  server.Stop();
  const auto lines = ClientLines();
  // Two upload lines, started and interrupted: the stall and the connection close that follows it
  // report the upload once.
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.starts_with("Upload "); }), 2);
}

TEST_F(UploadLifecycle, WriteRemovedInTheHostFailsTheNextDataMessage) {
  UploadClient client;
  ASSERT_NO_FATAL_FAILURE(StartUpload(client));
  // Only the layout row's access changes; the upload learns of it when the next data message
  // arrives.
  TestSupport::LayoutBuilder::PayloadOf(sharedRow).access = WebAccess::Access::Read;

  // The refused "cd" is not counted, so the failed line still reads 2 of 10.
  EXPECT_EQ(client.Binary("cd"), "ERR: The share is no longer writable");
  EXPECT_EQ(ClientLines().back(), "Upload failed: \"f.bin\" (2 of 10 bytes received): The share is no longer writable");
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_TRUE(Transfers().empty());
  // The upload stays failed: complete gets the same error, and no line is added beyond started and
  // failed.
  EXPECT_EQ(client.Text(kComplete), "ERR: The share is no longer writable");
  EXPECT_EQ(ClientLines().size(), 2u);
}

TEST_F(UploadLifecycle, HostCancelFailsTheUploadAtOnceAndRefusesEveryLaterMessage) {
  UploadClient client;
  ASSERT_NO_FATAL_FAILURE(StartUpload(client));
  // The registry lists the running upload with its stored bytes and direction, and gives the id
  // the cancel needs.
  const auto running = Transfers();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].bytesTransferred, 2u);
  EXPECT_EQ(running[0].direction, WebAccess::TransferDirection::Upload);

  // The cancel acts before it returns: the line, the temporary file removal and the registry
  // removal are all checked right after it, without waiting.
  server.CancelTransfer(running[0].id);
  EXPECT_EQ(ClientLines().back(), "Upload failed: \"f.bin\" (2 of 10 bytes received): Cancelled by the sharing host");
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_TRUE(Transfers().empty());

  // Every later message, even a new metadata, gets the cancel error instead of starting anything.
  EXPECT_EQ(client.Binary("cd"), "ERR: Upload cancelled by the sharing host");
  EXPECT_EQ(client.Text(kComplete), "ERR: Upload cancelled by the sharing host");
  EXPECT_EQ(client.Text(MetadataFor("g.bin", 1)), "ERR: Upload cancelled by the sharing host");
  // A second cancel of the same id logs nothing more.
  server.CancelTransfer(running[0].id);
  EXPECT_EQ(ClientLines().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(shared / "f.bin"));
}

// A cancel the manager has not acted on yet is seen by the next message's progress check.
TEST_F(UploadLifecycle, CancelMarkedOnlyInTheRegistryEndsTheUploadAtTheNextMessage) {
  UploadClient client;
  ASSERT_NO_FATAL_FAILURE(StartUpload(client));
  // Only the registry entry is marked; nothing ends until a message arrives on the connection.
  ASSERT_TRUE(server.GetServices().transfers->RequestCancel(Transfers().at(0).id));

  // That message's progress check sees the mark, so "cd" is not stored and the line still reads 2
  // of 10.
  EXPECT_EQ(client.Binary("cd"), "ERR: Upload cancelled by the sharing host");
  EXPECT_EQ(ClientLines().back(), "Upload failed: \"f.bin\" (2 of 10 bytes received): Cancelled by the sharing host");
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_TRUE(Transfers().empty());
  EXPECT_EQ(client.Binary("ef"), "ERR: Upload cancelled by the sharing host");
  EXPECT_EQ(ClientLines().size(), 2u);
}

TEST_F(UploadLifecycle, StoppingSharingInterruptsTheUploadWithoutAnyFurtherReply) {
  UploadClient client;
  ASSERT_NO_FATAL_FAILURE(StartUpload(client));
  // The browser keeps reading while the host stops, so it answers the server's close at once.
  std::optional<WebAccess::Http::Testing::WebSocketMessage> afterStop;
  std::optional<std::uint16_t> closeCode;
  // The read starts before Stop; it is expected to see no message at all, only the server's close.
  std::thread browser([&] {
    afterStop = client.socket.Read();
    closeCode = client.socket.ReadClose();
  });
  server.Stop();
  browser.join();
  // No reply or error text is sent for the interrupted upload, only a close with 1000, normal
  // closure.
  EXPECT_FALSE(afterStop.has_value());
  EXPECT_EQ(closeCode, 1000);

  // The full log is searched so that the interruption can be ordered against the host's own
  // "Sharing stopped" line.
  const auto lines = log.Lines();
  const auto interrupted =
      std::find(lines.begin(), lines.end(),
                u"[127.0.0.1] Upload interrupted (sharing stopped): \"f.bin\" (2 of 10 bytes received)");
  const auto stopped = std::find(lines.begin(), lines.end(), u"Sharing stopped");
  ASSERT_NE(interrupted, lines.end());
  ASSERT_NE(stopped, lines.end());
  // The upload is reported interrupted before sharing is reported stopped.
  EXPECT_LT(interrupted - lines.begin(), stopped - lines.begin());
  EXPECT_EQ(ClientLines().size(), 2u);
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_TRUE(Transfers().empty());
}

TEST_F(UploadLifecycle, UploadsOnSeveralConnectionsRunSideBySide) {
  constexpr int kUploads = 4;
  // Each file is 10 × 262144 = 2621440 bytes.
  constexpr std::size_t kChunk = 256 * 1024;
  constexpr std::size_t kChunks = 10;
  // Each thread writes only its own slot and records a reason as text instead of asserting; all
  // are checked after the joins.
  std::vector<std::string> failures(kUploads);
  std::vector<std::thread> uploaders;
  for (int u = 0; u < kUploads; ++u) {
    uploaders.emplace_back([&, u] {
      UploadClient client;
      std::string& failure = failures[u];
      // The void cast lets one statement store the reason and leave the thread's function.
      if (!client.Connect(port).upgraded) return void(failure = "no upgrade");
      const std::string name = "p" + std::to_string(u) + ".bin";
      if (client.Text(MetadataFor(name, kChunk * kChunks)) != "0") return void(failure = "metadata refused");
      // All chunks go out before any reply is read, as the browser keeps several in flight.
      for (std::size_t i = 0; i < kChunks; ++i) {
        // Each upload fills its file with its own letter, 'a' + u, so data reaching the wrong file
        // shows in the content check.
        if (!client.socket.SendBinary(std::string(kChunk, static_cast<char>('a' + u)))) return void(failure = "send");
      }
      // Replies come back in order as running totals: 262144 after the first chunk, 2621440 after
      // the tenth.
      for (std::size_t i = 1; i <= kChunks; ++i) {
        const std::string reply = client.NextReply();
        if (reply != std::to_string(i * kChunk)) return void(failure = "reply " + reply);
      }
      if (client.Text(kComplete) != "DONE") failure = "not done";
    });
  }
  for (auto& uploader : uploaders) uploader.join();

  for (int u = 0; u < kUploads; ++u) {
    // An empty reason means that upload got every expected reply and DONE.
    EXPECT_EQ(failures[u], "") << "upload " << u;
    EXPECT_EQ(ReadFile(shared / ("p" + std::to_string(u) + ".bin")),
              std::string(kChunk * kChunks, static_cast<char>('a' + u)));
  }
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_TRUE(Transfers().empty());
}

// ---- who may open the upload socket ----------------------------------------------------------

TEST_F(UploadLifecycle, CrossOriginUpgradeIsRefusedBeforeTheSocketOpens) {
  UploadClient client;
  // An Origin other than the server's own address.
  const auto upgrade = client.Connect(port, {{"Origin", "http://elsewhere.example"}});
  EXPECT_FALSE(upgrade.upgraded);
  EXPECT_EQ(upgrade.status, 403);
  // The access middleware's own refusal: the request never reached the upload route.
  EXPECT_EQ(upgrade.body, "Cross-origin requests are not allowed");
  // The refusal still carries the frame header.
  EXPECT_EQ(upgrade.headers.Get("X-Frame-Options"), "DENY");
  // Refused before the upload route, so no activity line is written.
  EXPECT_TRUE(ClientLines().empty());
}

TEST_F(UploadLifecycle, SameOriginUpgradeIsAccepted) {
  UploadClient client;
  ASSERT_TRUE(client.Connect(port, {{"Origin", "http://127.0.0.1:" + std::to_string(port)}}).upgraded);
  EXPECT_EQ(client.Text(MetadataFor("f.bin", 0)), "0");
}

// Sharing with a password, so the upgrade request must carry credentials.
class PasswordUpload : public UploadServerTest {
 protected:
  void SetUp() override {
    UploadServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartSharing("secret"));
  }
};

TEST_F(PasswordUpload, UpgradeWithoutTheCredentialGetsTheSignInChallenge) {
  // Three tries: no header, a credential other than the accepted one, and the accepted one with
  // its scheme in lower case; each gets 401.
  for (const std::string& authorization :
       {std::string(), std::string("Basic c2hhcmU6d3Jvbmc="), std::string("basic c2hhcmU6c2VjcmV0")}) {
    UploadClient client;
    std::vector<WebAccess::Http::HeaderField> headers;
    // An empty string stands for sending no Authorization header.
    if (!authorization.empty()) headers.push_back({"Authorization", authorization});
    const auto upgrade = client.Connect(port, headers);
    EXPECT_FALSE(upgrade.upgraded) << authorization;
    EXPECT_EQ(upgrade.status, 401) << authorization;
    // Each refusal carries a Basic challenge.
    EXPECT_NE(upgrade.headers.Get("WWW-Authenticate").find("Basic realm="), std::string_view::npos);
  }
  // Only the wrong credentials count as failed sign-ins, and they are logged once, not per attempt.
  EXPECT_EQ(ClientLines(),
            std::vector<std::string>{"Sign-in failed; further failures from this address are slowed down"});
}

TEST_F(PasswordUpload, UpgradeWithTheCredentialUploads) {
  UploadClient client;
  // The same credential with "Basic" in its usual case opens the socket.
  ASSERT_TRUE(client.Connect(port, {{"Authorization", "Basic c2hhcmU6c2VjcmV0"}}).upgraded);
  EXPECT_EQ(client.Text(MetadataFor("f.bin", 1)), "0");
  EXPECT_EQ(client.Binary("z"), "1");
  EXPECT_EQ(client.Text(kComplete), "DONE");
  EXPECT_EQ(ReadFile(shared / "f.bin"), "z");
}

}  // namespace
}  // namespace UploadTests
