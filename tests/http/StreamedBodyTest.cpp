#include "TestSupport.h"

#include "platform/File.h"
#include "tests/support/ThreadPriority.h"
#include "tests/support/UniqueTempFolder.h"
#include "web/http/Limits.h"
#include "web/http/testing/HttpTestClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace WebAccess::Http::Tests {
namespace {

using Testing::HttpReply;
using Testing::HttpTestClient;

// Small enough that a client that stops reading soon fills every buffer on the way.
constexpr int kSmallReceiveBuffer = 4096;

// What one streamed response saw: the progress values it was asked with, and whether its
// callbacks have been released.
struct StreamProbe {
  std::mutex mutex;
  std::vector<std::uint64_t> progress;
  ReleaseFlag readerReleased;
  ReleaseFlag progressReleased;
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> stopAt{UINT64_MAX};
  std::thread::id progressThread;
  int progressThreadPriority = 0;

  std::vector<std::uint64_t> Progress() {
    std::lock_guard lock(mutex);
    return progress;
  }

  std::size_t ProgressCalls() {
    std::lock_guard lock(mutex);
    return progress.size();
  }

  std::thread::id ProgressThread() {
    std::lock_guard lock(mutex);
    return progressThread;
  }

  int ProgressThreadPriority() {
    std::lock_guard lock(mutex);
    return progressThreadPriority;
  }

  bool Released() const { return readerReleased.Released() && progressReleased.Released(); }
};

std::string ThreadName(std::thread::id id) {
  std::ostringstream name;
  name << id;
  return name.str();
}

class StreamedBodyTest : public ServerTest {
 protected:
  // "/stream?length=N" streams N pattern bytes; "/short?length=N&give=M" declares N and ends
  // after M; "/overread" hands out more than asked; "/drop" sets a stream and never ends;
  // "/file?length=N" streams a file of N pattern bytes that the body names; "/thread" answers
  // with the thread its handler ran on, "/priority" with that thread's priority.
  void SetUp() override {
    app.Route("/plain", {Method::Get},
              [](Request const&, std::shared_ptr<Response> response) {
                response->SetBody("plain");
                response->End();
              })
        .Route("/stream", {Method::Get, Method::Head},
               [this](Request const& request, std::shared_ptr<Response> response) {
                 std::uint64_t const length = std::stoull(std::string(request.Query("length").value_or("0")));
                 Attach(*response, length, PatternReader());
                 response->End();
               })
        .Route("/short", {Method::Get},
               [this](Request const& request, std::shared_ptr<Response> response) {
                 std::uint64_t const length = std::stoull(std::string(request.Query("length").value_or("0")));
                 auto left =
                     std::make_shared<std::uint64_t>(std::stoull(std::string(request.Query("give").value_or("0"))));
                 auto pattern = PatternReader();
                 Attach(*response, length, [left, pattern](char* buffer, std::size_t capacity) {
                   std::size_t const n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, *left));
                   *left -= n;
                   return n == 0 ? 0 : pattern(buffer, n);
                 });
                 response->End();
               })
        .Route("/overread", {Method::Get},
               [this](Request const&, std::shared_ptr<Response> response) {
                 Attach(*response, 100000, [](char*, std::size_t capacity) { return capacity + 1; });
                 response->End();
               })
        .Route("/file", {Method::Get},
               [this](Request const& request, std::shared_ptr<Response> response) {
                 std::uint64_t const length = std::stoull(std::string(request.Query("length").value_or("0")));
                 AttachFile(*response, length);
                 response->End();
               })
        .Route("/thread", {Method::Get},
               [](Request const&, std::shared_ptr<Response> response) {
                 response->SetBody(ThreadName(std::this_thread::get_id()));
                 response->End();
               })
        .Route("/priority", {Method::Get},
               [](Request const&, std::shared_ptr<Response> response) {
                 response->SetBody(std::to_string(WebAccess::Tests::CurrentThreadPriority()));
                 response->End();
               })
        .Route("/drop", {Method::Get},
               [this](Request const&, std::shared_ptr<Response> response) { Attach(*response, 100, PatternReader()); })
        .Route("/throws", {Method::Get}, [this](Request const&, std::shared_ptr<Response> response) {
          Attach(*response, 100, PatternReader());
          throw std::runtime_error("handler failure");
        });
  }

  void Attach(Response& response, std::uint64_t length, StreamReader reader) {
    response.SetStreamBody(
        "file.bin", length,
        [reader, guard = probe.readerReleased.MakeGuard()](char* buffer, std::size_t capacity) {
          return reader(buffer, capacity);
        },
        "application/octet-stream");
    response.SetProgressCallback([this, guard = probe.progressReleased.MakeGuard()](std::uint64_t sent) {
      {
        std::lock_guard lock(probe.mutex);
        probe.progress.push_back(sent);
        probe.progressThread = std::this_thread::get_id();
        probe.progressThreadPriority = WebAccess::Tests::CurrentThreadPriority();
      }
      return !probe.cancel && sent < probe.stopAt;
    });
  }

  void AttachFile(Response& response, std::uint64_t length) {
    std::filesystem::path const path = folder / ("pattern-" + std::to_string(length));
    std::ofstream(path, std::ios::binary).write(PatternBytes(length).data(), static_cast<std::streamsize>(length));
    auto file = std::make_shared<Platform::File>(Platform::File::OpenForReading(path.u16string()).file);
    Attach(response, length, [this, file](char* buffer, std::size_t capacity) {
      ++fileReads;
      return file->Read(buffer, capacity).value_or(0);
    });
    response.SetStreamFile(file);
  }

  void TearDown() override {
    ServerTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  StreamProbe probe;
  std::filesystem::path const folder = TestSupport::CreateUniqueTempFolder("qm-stream-");
  std::atomic<int> fileReads{0};
};

TEST_F(StreamedBodyTest, SendsExactlyTheDeclaredBytesAndKeepsTheConnection) {
  // The idle time of a kept connection starts when the server has handed the last byte to the
  // system, while this client may still be reading megabytes on a busy machine; the default
  // 5 s would let the server close the connection before the client asks again. The server
  // keeps it as long as the client would wait for a reply.
  app.SetIdleTimeout(Testing::kDefaultTimeout);
  Start();
  for (std::uint64_t length : {0ull, 1ull, 16384ull, 16385ull, 3ull * 1024 * 1024 + 123}) {
    HttpTestClient client(port);
    HttpReply const reply = client.Get("/stream?length=" + std::to_string(length));
    ASSERT_EQ(reply.status, 200) << length << ' ' << reply.error;
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(length));
    EXPECT_EQ(reply.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(reply.Header("X-After"), "yes");
    EXPECT_TRUE(reply.body == PatternBytes(length)) << "body of " << length << " bytes differs";
    HttpReply const next = client.Get("/plain");
    EXPECT_EQ(next.body, "plain") << length << ' ' << next.error;
  }
}

// Asked before each read, before every send attempt (the head goes out with the first chunk,
// polled with 0) and after each chunk: never decreasing and ending at the length; the callbacks
// go once the stream is done.
TEST_F(StreamedBodyTest, AsksForProgressThroughoutAndReleasesTheCallbacksAfterwards) {
  Start();
  std::uint64_t const length = 5 * kChunkBytes + 10;
  HttpTestClient client(port);
  HttpReply const reply = client.Get("/stream?length=" + std::to_string(length));
  ASSERT_EQ(reply.body.size(), length);
  ASSERT_TRUE(WaitUntil([this] { return probe.Released(); }));

  auto const progress = probe.Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0u);
  EXPECT_EQ(progress.back(), length);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // At least, per chunk: one before the read, one before the send, one after it.
  EXPECT_GE(progress.size(), 3u * 6u);
}

// A body that names its file arrives byte for byte, with progress asked after every piece as
// for any stream; where the system hands file bytes to the socket itself, the reader serves the
// first piece (sent with the head) and no other.
TEST_F(StreamedBodyTest, BodyNamingItsFileSendsItPieceByPiece) {
  Start();
  for (std::uint64_t length : {1ull, 16384ull, 16385ull, 5ull * kChunkBytes + 10, 3ull * 1024 * 1024 + 123}) {
    fileReads = 0;
    {
      std::lock_guard lock(probe.mutex);
      probe.progress.clear();
    }
    HttpTestClient client(port);
    HttpReply const reply = client.Get("/file?length=" + std::to_string(length));
    ASSERT_EQ(reply.status, 200) << length << ' ' << reply.error;
    ASSERT_TRUE(reply.body == PatternBytes(length)) << "body of " << length << " bytes differs";
    // The last piece's progress call may come after the client has read it.
    ASSERT_TRUE(WaitUntil([&] {
      auto const seen = probe.Progress();
      return !seen.empty() && seen.back() == length;
    }));

    auto const progress = probe.Progress();
    for (std::uint64_t pieceEnd = kChunkBytes; pieceEnd < length; pieceEnd += kChunkBytes)
      EXPECT_NE(std::find(progress.begin(), progress.end(), pieceEnd), progress.end()) << length << ' ' << pieceEnd;
    std::uint64_t const pieces = (length + kChunkBytes - 1) / kChunkBytes;
    EXPECT_EQ(fileReads.load(), Platform::File::kSendsToSocket ? 1 : static_cast<int>(pieces)) << length;
  }
}

TEST_F(StreamedBodyTest, HeadRequestSendsOnlyTheHead) {
  Start();
  HttpTestClient client(port);
  HttpReply const reply = client.Request("HEAD", "/stream?length=100000");
  EXPECT_EQ(reply.status, 200) << reply.error;
  EXPECT_EQ(reply.Header("Content-Length"), "100000");
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(client.Get("/plain").body, "plain");
  // Released by the connection's worker thread, not by anything the client waits for.
  EXPECT_TRUE(WaitUntil([this] { return probe.Released(); }));
}

struct FailureCase {
  char const* target;
  std::uint64_t declared;
};

// A false progress answer, a reader ending early and a reader handing out more than asked all
// close the connection after the bytes sent so far, and release the callbacks.
TEST_F(StreamedBodyTest, FailuresCloseTheConnectionWithAShortBody) {
  Start();
  FailureCase const cases[] = {
      {"/stream?length=1048576", 1048576},
      {"/short?length=100000&give=40000", 100000},
      {"/short?length=100000&give=0", 100000},
      {"/overread", 100000},
  };
  probe.stopAt = 5 * kChunkBytes;
  for (auto const& c : cases) {
    probe.readerReleased = ReleaseFlag();
    probe.progressReleased = ReleaseFlag();
    HttpTestClient client(port);
    ASSERT_TRUE(client.SendRequest("GET", c.target));
    HttpReply const head = client.ReadReplyHead();
    ASSERT_EQ(head.status, 200) << c.target;
    EXPECT_EQ(head.Header("Content-Length"), std::to_string(c.declared));
    std::string const body = client.ReadToEnd();
    EXPECT_LT(body.size(), c.declared) << c.target;
    EXPECT_TRUE(client.ServerClosed()) << c.target;
    EXPECT_TRUE(WaitUntil([this] { return probe.Released(); })) << c.target;
  }
}

TEST_F(StreamedBodyTest, StopsAtTheFirstFalseAnswerWithoutSendingMore) {
  Start();
  probe.stopAt = 2 * kChunkBytes;
  HttpTestClient client(port);
  ASSERT_TRUE(client.SendRequest("GET", "/stream?length=1048576"));
  ASSERT_EQ(client.ReadReplyHead().status, 200);
  std::string const body = client.ReadToEnd();
  EXPECT_EQ(body.size(), 2 * kChunkBytes);
  EXPECT_EQ(body, PatternBytes(2 * kChunkBytes));
}

TEST_F(StreamedBodyTest, ClientThatStopsReadingIsDroppedAfterTheStallLimit) {
  app.SetStallLimit(300ms);
  Start();
  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_TRUE(client.SendRequest("GET", "/stream?length=" + std::to_string(256ull * 1024 * 1024)));
  ASSERT_EQ(client.ReadReplyHead().status, 200);

  ASSERT_TRUE(WaitUntil([this] { return probe.Released(); }));
  std::string const body = client.ReadToEnd();
  EXPECT_LT(body.size(), 256ull * 1024 * 1024);
  EXPECT_TRUE(client.ServerClosed());
}

// A cancel while the socket is full is noticed by the polling, not only at the next send.
TEST_F(StreamedBodyTest, CancelWhileTheClientDoesNotReadClosesTheConnection) {
  Start();
  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_TRUE(client.SendRequest("GET", "/stream?length=" + std::to_string(256ull * 1024 * 1024)));
  ASSERT_EQ(client.ReadReplyHead().status, 200);
  // Blocked: the same value is polled again and again.
  ASSERT_TRUE(WaitUntil([this] {
    auto const progress = probe.Progress();
    return progress.size() > 10 && progress[progress.size() - 1] == progress[progress.size() - 10];
  }));

  probe.cancel = true;
  ASSERT_TRUE(WaitUntil([this] { return probe.Released(); }));
  client.ReadToEnd();
  EXPECT_TRUE(client.ServerClosed());
}

// One worker only: a download stuck on a client that does not read must not keep the worker
// from serving other connections, nor be cut by the idle timeout; afterwards it completes.
TEST_F(StreamedBodyTest, BlockedDownloadDoesNotBlockItsWorker) {
  app.SetIdleTimeout(100ms);
  Start(2);
  std::uint64_t const length = 16ull * 1024 * 1024;
  HttpTestClient download(port, kSmallReceiveBuffer);
  ASSERT_TRUE(download.SendRequest("GET", "/stream?length=" + std::to_string(length)));
  ASSERT_EQ(download.ReadReplyHead().status, 200);
  ASSERT_TRUE(WaitUntil([this] {
    auto const progress = probe.Progress();
    return progress.size() > 10 && progress[progress.size() - 1] == progress[progress.size() - 10];
  }));

  for (int i = 0; i < 3; ++i) EXPECT_EQ(HttpTestClient::Get(port, "/plain").body, "plain");
  HttpTestClient idle(port);
  EXPECT_TRUE(idle.WaitForServerClose());
  EXPECT_FALSE(probe.Released());

  std::string const body = download.ReadBody(length);
  EXPECT_TRUE(body == PatternBytes(length)) << "download differs after " << body.size() << " bytes";
}

// One worker and its lane: a long body from a file goes on in the lane, below the worker's
// priority, so the worker that took the request stays free, new connections go to it and never
// to the lane, and the connection carries on with its worker once the body is through.
TEST_F(StreamedBodyTest, LongFileBodyStreamsInTheLaneWhileItsWorkerServesOthers) {
#ifdef _WIN32
  GTEST_SKIP() << "On Windows every connection stays on the worker that accepted it.";
#endif
  app.SetIdleTimeout(Testing::kDefaultTimeout);
  Start(3);
  // Connections go to the worker, not to the lane, even while the lane carries nothing.
  HttpTestClient download(port, kSmallReceiveBuffer);
  std::string const worker = download.Get("/thread").body;
  HttpTestClient second(port);
  HttpTestClient third(port);
  EXPECT_EQ(second.Get("/thread").body, worker);
  EXPECT_EQ(third.Get("/thread").body, worker);
  std::uint64_t const length = 16ull * 1024 * 1024 + 5;
  ASSERT_TRUE(download.SendRequest("GET", "/file?length=" + std::to_string(length)));
  ASSERT_EQ(download.ReadReplyHead().status, 200);
  ASSERT_TRUE(WaitUntil([this] {
    auto const progress = probe.Progress();
    return progress.size() > 10 && progress[progress.size() - 1] == progress[progress.size() - 10];
  }));

  EXPECT_NE(ThreadName(probe.ProgressThread()), worker);
  // The lane runs below the worker, so that pages come first on busy processors.
  EXPECT_LT(probe.ProgressThreadPriority(), std::stoi(HttpTestClient::Get(port, "/priority").body));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(HttpTestClient::Get(port, "/thread").body, worker);

  std::string const body = download.ReadBody(length);
  EXPECT_TRUE(body == PatternBytes(length)) << "download differs after " << body.size() << " bytes";
  EXPECT_EQ(download.Get("/thread").body, worker);
  EXPECT_TRUE(WaitUntil([this] { return probe.Released(); }));
}

TEST_F(StreamedBodyTest, DroppedResponseReleasesItsCallbacksAndAnswers500) {
  Start();
  HttpTestClient client(port);
  EXPECT_EQ(client.Get("/drop").status, 500);
  EXPECT_TRUE(WaitUntil([this] { return probe.Released(); }));
}

TEST_F(StreamedBodyTest, HandlerThatThrowsAfterSettingAStreamAnswersAnEmpty500) {
  Start();
  HttpTestClient client(port);
  HttpReply const reply = client.Get("/throws");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.Header("Content-Length"), "0");
  EXPECT_FALSE(reply.HasHeader("Content-Type"));
  EXPECT_TRUE(WaitUntil([this] { return probe.Released(); }));
  EXPECT_EQ(client.Get("/plain").body, "plain");
}

TEST_F(StreamedBodyTest, StopDuringADownloadClosesItAndReleasesTheCallbacks) {
  Start();
  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_TRUE(client.SendRequest("GET", "/stream?length=" + std::to_string(256ull * 1024 * 1024)));
  ASSERT_EQ(client.ReadReplyHead().status, 200);
  ASSERT_TRUE(WaitUntil([this] { return probe.ProgressCalls() > 10; }));

  ASSERT_TRUE(StopAndWait());
  EXPECT_TRUE(probe.Released());
  client.ReadToEnd();
  EXPECT_TRUE(client.ServerClosed());
}

}  // namespace
}  // namespace WebAccess::Http::Tests
