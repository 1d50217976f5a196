// The load-and-fault test: one sharing run on 127.0.0.1 takes downloads, uploads over the
// WebSocket (some cancelled by the host, some abandoned by the browser), folder listings and a
// flood of idle and half-sent connections, all at once, while a probe keeps asking for the root
// page with a deadline. Afterwards every completed upload must be byte-exact and nothing may be
// left behind: no temporary upload file, no row in the transfer registry.
//
// A second run, password-protected, holds idle signed-in WebSockets and keeps renewing a crowd of
// connections that are only ever answered 401, more than one address may hold, while a signed-in
// probe must be answered throughout. All of it comes from 127.0.0.1, the one address these tests
// use, so the flood from one address beside a client on another is left to the tests of the
// connection ledger.
//
// A third run is guessed at from one address as fast as one connection goes, the right password
// among the guesses: while the address is paused, no answer may tell the right one from a wrong
// one, and a browser that signed in before the guessing started keeps being served.
//
// A fourth part plays another program that may write in the shared folder and swaps uploads'
// temporary files for files of its own while they are written and as they are published.
//
// A fifth holds upload sockets from several loopback addresses that each stop just short of the
// end of a large data message: the server may hold no more of them in memory than its budget for
// messages, and a normal upload beside them still completes.
//
// A sixth run takes a flood of listing requests for a large folder, each sent and closed at once,
// while an upload must go on at its pace and another folder's listing must still be answered.
// A seventh stops and starts sharing under uploads and listings, several times, and each stop must
// leave nothing running or held (under the address sanitizer, the leak check at exit sees it).
//
// Bounded in count and size so it ends well within a minute, sanitizers included.
#ifdef __linux__
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Sharing.h"
#include "web/http/Limits.h"
#include "web/http/testing/WebSocketTestClient.h"
#include "web/server/AccessMiddleware.h"
#include "web/share/ShareModel.h"
#include "web/transfers/TransferActivity.h"
#include "web/transfers/UploadManager.h"

namespace LoadTests {
namespace {

using namespace std::chrono_literals;
using TestSupport::IdOf;
using TestSupport::ReadFile;
using TestSupport::U16;
using TestSupport::U8;
using TestSupport::WaitUntil;
using WebAccess::Http::Testing::HttpReply;
using WebAccess::Http::Testing::HttpTestClient;
using WebAccess::Http::Testing::WebSocketTestClient;

// Everything here comes from one address, so the flood stays below what an address may hold:
// beyond it, each new connection closes the address's oldest one not yet answered, which in a
// burst can be the probe's own (making way is the connection ledger's tests' subject).
constexpr int kFloodConnections = 100;
constexpr int kDownloaders = 3;
constexpr int kDownloadsEach = 12;
constexpr std::size_t kLargeFileBytes = 3 * 1024 * 1024 + 7;
constexpr std::size_t kSmallFileBytes = 20'000;
constexpr int kUploaders = 4;
constexpr std::size_t kUploadChunkBytes = 64 * 1024;
constexpr std::size_t kUploadChunks = 16;
constexpr int kListings = 60;
// A normal request must be answered within this, whatever else the server is doing.
constexpr auto kProbeDeadline = 5s;
constexpr auto kProbeInterval = 20ms;
// The flood, one connection per downloader, uploader and lister, and the probe's.
static_assert(static_cast<std::size_t>(kFloodConnections + kDownloaders + kUploaders + 2) <
              WebAccess::Http::kDefaultMaxConnectionsPerAddress);

constexpr std::string_view kCancelledReply = "ERR: Upload cancelled by the sharing host";
constexpr std::u16string_view kCancelPrefix = u"cancel-";
constexpr std::string_view kTempPrefix = ".qm-upload-";

// How each uploader's uploads end, in order.
enum class UploadFate { Completed, CancelledByHost, AbandonedByBrowser };
constexpr UploadFate kUploadPlan[] = {UploadFate::Completed, UploadFate::CancelledByHost,
                                      UploadFate::Completed, UploadFate::AbandonedByBrowser,
                                      UploadFate::Completed, UploadFate::CancelledByHost};

// Bytes that differ by position and by seed, so a lost, repeated or foreign chunk shows.
std::string PatternBytes(std::size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 31 + i / 251 + seed * 97) % 256);
  return bytes;
}

// What went wrong anywhere, collected from every thread and checked once at the end.
class Problems {
 public:
  void Add(std::string problem) {
    std::lock_guard lock(mutex_);
    problems_.push_back(std::move(problem));
  }
  std::vector<std::string> All() const {
    std::lock_guard lock(mutex_);
    return problems_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> problems_;
};

// Set once by the test; threads that pace themselves wait on it instead of sleeping.
class StopSignal {
 public:
  void Raise() {
    {
      std::lock_guard lock(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }
  // True once raised; otherwise waits at most `interval` for it.
  bool WaitFor(std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, interval, [&] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

struct UploadResult {
  std::string name;
  UploadFate fate;
  std::string content;
};

class LoadAndFault : public TestSupport::SharingFixture {
 protected:
  void SetUp() override {
    uploads = temp.MakeFolder("uploads");
    temp.WriteFile("uploads/seed.txt", "listed");
    folderId = IdOf(layout.AddTarget(root, uploads, WebAccess::Access::Read | WebAccess::Access::Write));
    largeFileId = ShareFile("large.bin", PatternBytes(kLargeFileBytes, 1));
    smallFileId = ShareFile("small.bin", PatternBytes(kSmallFileBytes, 2));
    ASSERT_NO_FATAL_FAILURE(StartSharing());
  }

  std::string ShareFile(const std::string& name, const std::string& content) {
    const auto file = temp.WriteFile("files/" + name, content);
    return IdOf(layout.Add(root, U16(file), U16(name), kNormalFileAttribute, WebAccess::Access::Read));
  }

  std::vector<WebAccess::ActiveTransfer> Rows() const { return server.services->transfers->Snapshot(); }

  bool HasRowNamed(const std::u16string& name) const {
    const auto rows = Rows();
    return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.fileName == name; });
  }

  std::vector<std::string> TemporaryUploadFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(uploads)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(kTempPrefix)) names.push_back(name);
    }
    return names;
  }

  std::size_t LinesContaining(std::string_view text) const {
    const auto lines = log.Lines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const auto& line) { return U8(line).find(text) != std::string::npos; }));
  }

  // ---- the parallel work ---------------------------------------------------------------------

  // Root pages, one fresh connection each, until stopped; every one must come within the deadline.
  void Probe() {
    do {
      const auto started = std::chrono::steady_clock::now();
      const HttpReply reply = HttpTestClient::Get(port, "/", {}, kProbeDeadline);
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      probesAnswered += reply.status == 200 ? 1 : 0;
      slowestProbeMs = std::max<std::int64_t>(slowestProbeMs, took.count());
      if (reply.status != 200) {
        problems.Add("probe: status " + std::to_string(reply.status) + " after " + std::to_string(took.count()) +
                     " ms: " + reply.error);
      }
    } while (!stopProbe.WaitFor(kProbeInterval));
  }

  // Stands in for the host user watching the transfers dialog: cancels every upload whose name
  // says so, as soon as its row shows.
  void CancelFromHost() {
    do {
      for (const auto& row : Rows()) {
        if (row.direction == WebAccess::TransferDirection::Upload && row.fileName.starts_with(kCancelPrefix)) {
          server.CancelTransfer(row.id);
        }
      }
    } while (!stopHost.WaitFor(5ms));
  }

  void Download(int downloader) {
    for (int i = 0; i < kDownloadsEach; ++i) {
      const bool large = i % 2 == 0;
      const std::string& id = large ? largeFileId : smallFileId;
      const std::string target = "/?cmd=download&id=" + id;
      if (i % 4 == 3) {
        // The browser goes away after the first bytes.
        HttpTestClient client(port);
        if (!client.SendRequest("GET", target) || client.ReadReplyHead().status != 200) {
          problems.Add("abandoned download " + std::to_string(downloader) + ": no reply head");
        }
        client.ReadBody(1000);
        continue;
      }
      const HttpReply reply = HttpTestClient::Get(port, target, {}, 30s);
      const std::string expected = PatternBytes(large ? kLargeFileBytes : kSmallFileBytes, large ? 1 : 2);
      if (reply.status != 200 || reply.body != expected) {
        problems.Add("download " + std::to_string(downloader) + "/" + std::to_string(i) + ": status " +
                     std::to_string(reply.status) + ", " + std::to_string(reply.body.size()) + " bytes " + reply.error);
      }
    }
  }

  void List() {
    for (int i = 0; i < kListings; ++i) {
      const HttpReply reply = HttpTestClient::Get(port, "/?cmd=list&id=" + folderId, {}, 30s);
      if (reply.status != 200 || reply.body.find("seed.txt") == std::string::npos) {
        problems.Add("listing " + std::to_string(i) + ": status " + std::to_string(reply.status) + " " + reply.error);
      }
    }
  }

  void Upload(int uploader, std::vector<UploadResult>& results) {
    for (std::size_t i = 0; i < std::size(kUploadPlan); ++i) {
      const UploadFate fate = kUploadPlan[i];
      const std::string tag = std::to_string(uploader) + "-" + std::to_string(i);
      const std::string name = (fate == UploadFate::CancelledByHost ? "cancel-" : "up-") + tag + ".bin";
      UploadResult result{name, fate, PatternBytes(kUploadChunkBytes * kUploadChunks, 10 + uploader * 10 + i)};
      if (const std::string problem = RunUpload(result); !problem.empty())
        problems.Add("upload " + name + ": " + problem);
      results.push_back(std::move(result));
    }
  }

  // One upload on its own connection, ended the way its fate says; the problem, or empty.
  std::string RunUpload(const UploadResult& upload) {
    WebSocketTestClient socket;
    if (!socket.Connect(port, "/ws").upgraded) return "no upgrade";
    const std::string metadata = "{\"filename\":\"" + upload.name + "\",\"parentId\":\"" + folderId +
                                 "\",\"size\":" + std::to_string(upload.content.size()) + "}";
    if (!socket.SendText(metadata)) return "metadata not sent";
    const auto accepted = socket.ReadText();
    // The row shows before the accepting reply is sent, so the host's cancel may already be the
    // answer to the metadata.
    if (upload.fate == UploadFate::CancelledByHost && accepted == kCancelledReply) return {};
    if (accepted != "0") return "metadata reply " + accepted.value_or("(none)");
    const auto chunk = [&](std::size_t index) {
      return std::string_view(upload.content).substr(index * kUploadChunkBytes, kUploadChunkBytes);
    };

    if (upload.fate == UploadFate::Completed) {
      // Every chunk goes out before a reply is read, as the browser keeps several in flight.
      for (std::size_t i = 0; i < kUploadChunks; ++i) {
        if (!socket.SendBinary(chunk(i))) return "chunk not sent";
      }
      for (std::size_t i = 1; i <= kUploadChunks; ++i) {
        const auto reply = socket.ReadText();
        if (reply != std::to_string(i * kUploadChunkBytes)) return "chunk reply " + reply.value_or("(none)");
      }
      if (!socket.SendText(R"({"action":"complete"})")) return "completion not sent";
      if (const auto reply = socket.ReadText(); reply != "DONE") return "completion reply " + reply.value_or("(none)");
      socket.Close();
      return {};
    }

    if (upload.fate == UploadFate::AbandonedByBrowser) {
      if (!socket.SendBinary(chunk(0)) || socket.ReadText() != std::to_string(kUploadChunkBytes)) return "first chunk";
      return {};  // the socket goes without a close handshake
    }

    // The host cancels as soon as the row shows, which is before any data arrives.
    if (!WaitUntil([&] { return !HasRowNamed(U16(upload.name)); })) return "the host never cancelled it";
    if (!socket.SendBinary(chunk(0))) return "chunk after cancel not sent";
    if (const auto reply = socket.ReadText(); reply != kCancelledReply)
      return "after cancel " + reply.value_or("(none)");
    return {};
  }

  // Connections that never finish a request: half only connect, half stop inside the headers.
  std::vector<std::unique_ptr<HttpTestClient>> Flood() {
    std::vector<std::unique_ptr<HttpTestClient>> flood;
    const std::string halfSent = "GET /?cmd=list HTTP/1.1\r\nHost: " + Host() + "\r\nX-Pad: ";
    for (int i = 0; i < kFloodConnections; ++i) {
      auto client = std::make_unique<HttpTestClient>(port, 0, 2s);
      if (client->IsConnected() && i % 2 == 1) client->SendRaw(halfSent, 2s);
      flood.push_back(std::move(client));
    }
    return flood;
  }

  static constexpr std::uint32_t kNormalFileAttribute = 0x80;

  std::filesystem::path uploads;
  std::string folderId;
  std::string largeFileId;
  std::string smallFileId;

  Problems problems;
  StopSignal stopProbe;
  StopSignal stopHost;
  std::atomic<int> probesAnswered{0};
  std::atomic<std::int64_t> slowestProbeMs{0};
};

TEST_F(LoadAndFault, EveryUploadEndsCleanlyAndNormalRequestsAreAnsweredThroughout) {
  std::thread probe([&] { Probe(); });
  std::thread host([&] { CancelFromHost(); });
  auto flood = Flood();

  std::vector<std::vector<UploadResult>> uploadResults(kUploaders);
  std::vector<std::thread> workers;
  for (int d = 0; d < kDownloaders; ++d) workers.emplace_back([&, d] { Download(d); });
  for (int u = 0; u < kUploaders; ++u) workers.emplace_back([&, u] { Upload(u, uploadResults[u]); });
  workers.emplace_back([&] { List(); });
  for (auto& worker : workers) worker.join();

  flood.clear();
  stopHost.Raise();
  host.join();
  stopProbe.Raise();
  probe.join();

  EXPECT_THAT(problems.All(), testing::IsEmpty());
  EXPECT_GT(probesAnswered.load(), 0);
  RecordProperty("probesAnswered", probesAnswered.load());
  RecordProperty("slowestProbeMs", static_cast<int>(slowestProbeMs.load()));

  std::size_t completed = 0, cancelled = 0, abandoned = 0;
  for (const auto& results : uploadResults) {
    for (const UploadResult& upload : results) {
      const auto path = uploads / upload.name;
      if (upload.fate == UploadFate::Completed) {
        ++completed;
        EXPECT_TRUE(ReadFile(path) == upload.content) << upload.name << " is not byte-exact";
      } else {
        EXPECT_FALSE(std::filesystem::exists(path)) << upload.name;
        ++(upload.fate == UploadFate::CancelledByHost ? cancelled : abandoned);
      }
    }
  }
  EXPECT_EQ(completed + cancelled + abandoned, kUploaders * std::size(kUploadPlan));

  // An abandoned transfer ends when the server notices the closed connection, soon but not at once.
  EXPECT_TRUE(WaitUntil([&] { return TemporaryUploadFiles().empty(); }))
      << testing::PrintToString(TemporaryUploadFiles());
  EXPECT_TRUE(WaitUntil([&] { return Rows().empty(); })) << Rows().size() << " registry rows left";
  EXPECT_TRUE(WaitUntil([&] { return LinesContaining("Upload interrupted (connection closed): ") == abandoned; }));
  EXPECT_EQ(LinesContaining("Upload completed: "), completed);
  EXPECT_EQ(LinesContaining("Cancelled by the sharing host"), cancelled);
}

// ---- memory under stalled large messages ------------------------------------------------------

// As many as the connection cap of each address lets in, from 127.0.0.2 on; the normal upload
// comes from 127.0.0.1.
constexpr int kStallingAddresses = 8;
constexpr int kStallersPerAddress = static_cast<int>(WebAccess::Http::kDefaultMaxConnectionsPerAddress);
constexpr std::size_t kStalledSentBytes = WebAccess::kMaxUploadDataBytes - 1024;
// A send that takes nothing for this long finds the server not reading.
constexpr auto kStalledSendWait = 5ms;
// What the server's connections and this process's clients take beside the messages.
constexpr std::size_t kMemoryMargin = 64 * 1024 * 1024;
// Longer than the server takes to read all the stalled messages when nothing holds it back.
constexpr auto kMemoryWatch = 10s;
constexpr std::size_t kNormalUploadMessages = 4;

// Resident memory of this process, which runs the server; 0 where the system does not tell.
std::size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A masked binary frame header announcing a whole data message (masked with zeros, so the
// payload goes as it is).
std::string DataFrameHeader(std::uint64_t length) {
  std::string header = {'\x82', '\xFF'};
  for (int shift = 56; shift >= 0; shift -= 8) header.push_back(static_cast<char>((length >> shift) & 0xFF));
  header.append(4, '\0');
  return header;
}

// One address's upload sockets, each stopping just short of the end of a data message.
class StallingClient {
 public:
  StallingClient(std::uint16_t port, std::string address) : port_(port), address_(std::move(address)) {}

  // The problem, or empty.
  std::string OpenSockets() {
    const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    for (int i = 0; i < kStallersPerAddress; ++i) {
      auto socket = std::make_unique<HttpTestClient>(port_, 0, WebAccess::Http::Testing::kDefaultTimeout, address_);
      if (!socket->SendRaw(upgrade)) return address_ + ": socket " + std::to_string(i) + " not connected";
      if (const int status = socket->ReadReplyHead().status; status != 101)
        return address_ + ": socket " + std::to_string(i) + " answered " + std::to_string(status);
      sockets_.push_back(Stalled{std::move(socket), 0});
    }
    return {};
  }

  // Sends in rounds until every message is all but complete or a whole round sent nothing: the
  // server then reads no more of them.
  void SendAlmostAll() {
    const std::string frame = DataFrameHeader(WebAccess::kMaxUploadDataBytes) + std::string(kStalledSentBytes, 'x');
    for (bool progress = true; progress;) {
      progress = false;
      for (Stalled& stalled : sockets_) {
        if (stalled.sent == frame.size()) continue;
        const std::size_t sent =
            stalled.socket->SendSome(std::string_view(frame).substr(stalled.sent), kStalledSendWait);
        stalled.sent += sent;
        progress = progress || sent > 0;
      }
    }
  }

  std::size_t SentBytes() const {
    std::size_t sent = 0;
    for (const Stalled& stalled : sockets_) sent += stalled.sent;
    return sent;
  }

 private:
  struct Stalled {
    std::unique_ptr<HttpTestClient> socket;
    std::size_t sent;
  };

  std::uint16_t port_;
  std::string address_;
  std::vector<Stalled> sockets_;
};

// The address sanitizer keeps freed blocks in quarantine and maps shadow memory for every heap
// byte, so a sanitized process's resident memory says nothing of what the server holds; there the
// budget's own counters are what is checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryTellsHeldBytes = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentMemoryTellsHeldBytes = false;
#else
constexpr bool kResidentMemoryTellsHeldBytes = true;
#endif
#else
constexpr bool kResidentMemoryTellsHeldBytes = true;
#endif

// Each client on a thread of its own, all at once.
template <class Work>
void RunForEach(const std::vector<StallingClient>& clients, Work work) {
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < clients.size(); ++i) threads.emplace_back([&work, i] { work(i); });
  for (auto& thread : threads) thread.join();
}

TEST_F(LoadAndFault, StalledLargeMessagesTakeNoMoreMemoryThanTheBudgetAndUploadsGoOn) {
  const std::size_t before = ResidentBytes();
  if (before == 0) GTEST_SKIP() << "the system does not tell this process's resident memory";

  std::vector<StallingClient> clients;
  for (int a = 0; a < kStallingAddresses; ++a) clients.emplace_back(port, "127.0.0." + std::to_string(a + 2));
  // All sockets are open before any message goes out, so that opening never waits behind reading.
  std::vector<std::string> openProblems(clients.size());
  RunForEach(clients, [&](std::size_t i) { openProblems[i] = clients[i].OpenSockets(); });
  for (const std::string& problem : openProblems) ASSERT_EQ(problem, "");
  RunForEach(clients, [&](std::size_t i) { clients[i].SendAlmostAll(); });

  // The network takes the messages faster than the server reads them, so memory is watched for
  // as long as reading all of them takes at most: the server must never hold more than its budget.
  std::size_t sent = 0;
  for (const StallingClient& client : clients) sent += client.SentBytes();
  const std::size_t limit = WebAccess::Http::kDefaultMaxBufferedMessageBytes + kMemoryMargin;
  std::size_t largestGrowth = 0;
  WaitUntil(
      [&] {
        const std::size_t now = ResidentBytes();
        largestGrowth = std::max(largestGrowth, now - std::min(before, now));
        return kResidentMemoryTellsHeldBytes && largestGrowth >= limit;
      },
      kMemoryWatch);
  const bool outgrew = largestGrowth >= limit;
  RecordProperty("residentGrowthMiB", static_cast<int>(largestGrowth >> 20));
  RecordProperty("stalledMiBSent", static_cast<int>(sent >> 20));
  if (kResidentMemoryTellsHeldBytes) {
    EXPECT_FALSE(outgrew) << "grew by " << (largestGrowth >> 20) << " MiB holding " << (sent >> 20) << " MiB sent";
  }
  const auto counters = server.services->app->Counters();
  EXPECT_LE(counters.largestBufferedMessageBytes, WebAccess::Http::kDefaultMaxBufferedMessageBytes);
  EXPECT_GT(counters.readsWaitingForMemory, 0u);

  // A browser's upload beside them, one whole frame per data message.
  WebSocketTestClient socket;
  socket.SendWholeFrames();
  ASSERT_TRUE(socket.Connect(port, "/ws").upgraded);
  const std::string content = PatternBytes(kNormalUploadMessages * WebAccess::kMaxUploadDataBytes, 7);
  const std::string metadata = "{\"filename\":\"beside-stalled.bin\",\"parentId\":\"" + folderId +
                               "\",\"size\":" + std::to_string(content.size()) + "}";
  ASSERT_TRUE(socket.SendText(metadata));
  ASSERT_EQ(socket.ReadText(), "0");
  for (std::size_t i = 0; i < kNormalUploadMessages; ++i) {
    ASSERT_TRUE(socket.SendBinary(
        std::string_view(content).substr(i * WebAccess::kMaxUploadDataBytes, WebAccess::kMaxUploadDataBytes)));
    ASSERT_EQ(socket.ReadText(), std::to_string((i + 1) * WebAccess::kMaxUploadDataBytes));
  }
  ASSERT_TRUE(socket.SendText(R"({"action":"complete"})"));
  ASSERT_EQ(socket.ReadText(), "DONE");
  EXPECT_TRUE(ReadFile(uploads / "beside-stalled.bin") == content);
}

#ifdef __linux__
constexpr int kSwappedUploads = 40;
constexpr std::string_view kTheirBytes = "another program's bytes";
constexpr std::string_view kRefusedCompletion =
    "completion reply ERR: Could not finish upload; a file may already exist";
// How long the swapper waits for the folder's events before looking whether it should stop.
constexpr int kSwapperPollMs = 10;
// Bounds the exchanges made while one upload is published (a few milliseconds' worth).
constexpr int kMaxExchanges = 5000;

// Another program with write access to the shared folder, watching it. Every other temporary
// file it moves away as soon as it is written to and puts a file of its own under its name; that
// always lands while the upload runs. The others it attacks when they get the attributes of a
// published file, just before they take their final name: it exchanges the temporary name with
// its own file's name again and again until the name is gone (or for a bounded while), so at any
// moment of the publishing the name leads to either file, and it stops with its own file there.
class TemporaryNameSwapper {
 public:
  TemporaryNameSwapper(std::filesystem::path folder, std::filesystem::path away)
      : folder_(std::move(folder)), away_(std::move(away)), watch_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (watch_ < 0 || inotify_add_watch(watch_, folder_.c_str(), IN_MODIFY | IN_ATTRIB) < 0) {
      ADD_FAILURE() << "cannot watch " << folder_;
      return;
    }
    PrepareTheirs();
    thread_ = std::thread([this] { Run(); });
  }
  ~TemporaryNameSwapper() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (watch_ >= 0) close(watch_);
  }
  TemporaryNameSwapper(const TemporaryNameSwapper&) = delete;
  TemporaryNameSwapper& operator=(const TemporaryNameSwapper&) = delete;

  int SwappedWhileWriting() const { return swappedWhileWriting_; }
  int ExchangedAtPublishing() const { return exchangedAtPublishing_; }

 private:
  void Run() {
    while (!stop_) {
      pollfd ready{watch_, POLLIN, 0};
      if (poll(&ready, 1, kSwapperPollMs) <= 0) continue;
      alignas(inotify_event) char buffer[4096];
      const ssize_t got = read(watch_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len > 0) Consider(event->name, event->mask);
      }
    }
  }

  void Consider(const std::string& name, std::uint32_t mask) {
    if (!name.starts_with(kTempPrefix) || handled_.count(name) != 0) return;
    const bool atPublishing = handled_.size() % 2 == 1;
    if ((mask & (atPublishing ? IN_ATTRIB : IN_MODIFY)) == 0) return;
    handled_.insert(name);
    if (atPublishing ? ExchangeWhilePublished(folder_ / name) : SwapWhileWritten(folder_ / name)) PrepareTheirs();
  }

  bool SwapWhileWritten(const std::filesystem::path& tempFile) {
    std::error_code gone;
    std::filesystem::rename(tempFile, away_ / (tempFile.filename().string() + ".moved"), gone);
    if (gone) return false;
    std::filesystem::rename(theirs_, tempFile);
    ++swappedWhileWriting_;
    return true;
  }

  bool ExchangeWhilePublished(const std::filesystem::path& tempFile) {
    int exchanges = 0;
    while (exchanges < kMaxExchanges && Exchange(tempFile)) ++exchanges;
    if (exchanges == 0) return false;
    // After an even count the upload's file holds the name again; one more leaves theirs there.
    if (exchanges % 2 == 0) Exchange(tempFile);
    ++exchangedAtPublishing_;
    return true;
  }

  bool Exchange(const std::filesystem::path& tempFile) const {
    return renameat2(AT_FDCWD, tempFile.c_str(), AT_FDCWD, theirs_.c_str(), RENAME_EXCHANGE) == 0;
  }

  // Ready before it is needed, so that a swap is renames only.
  void PrepareTheirs() {
    theirs_ = away_ / ("theirs-" + std::to_string(handled_.size()));
    std::ofstream(theirs_, std::ios::binary) << kTheirBytes;
  }

  const std::filesystem::path folder_;
  const std::filesystem::path away_;
  const int watch_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::filesystem::path theirs_;
  std::set<std::string> handled_;
  std::atomic<int> swappedWhileWriting_{0};
  std::atomic<int> exchangedAtPublishing_{0};
};

TEST_F(LoadAndFault, TemporaryFilesSwappedByAnotherProgramNeverPublishItsFile) {
  const std::filesystem::path away = temp.MakeFolder("elsewhere");
  std::vector<UploadResult> results;
  std::vector<std::string> problems;
  int whileWriting = 0;
  int atPublishing = 0;
  {
    TemporaryNameSwapper swapper(uploads, away);
    for (int i = 0; i < kSwappedUploads; ++i) {
      results.push_back({"swapped-" + std::to_string(i) + ".bin", UploadFate::Completed,
                         PatternBytes(kUploadChunkBytes * kUploadChunks, 200 + i)});
      problems.push_back(RunUpload(results.back()));
    }
    whileWriting = swapper.SwappedWhileWriting();
    atPublishing = swapper.ExchangedAtPublishing();
  }

  int published = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto path = uploads / results[i].name;
    if (problems[i].empty()) {
      ++published;
      EXPECT_TRUE(ReadFile(path) == results[i].content) << results[i].name << " is not the uploaded file";
    } else {
      EXPECT_EQ(problems[i], kRefusedCompletion) << results[i].name;
      EXPECT_FALSE(std::filesystem::exists(path)) << results[i].name << " was published although refused";
    }
  }
  // What the other program put under a temporary name stays, and only that.
  for (const std::string& name : TemporaryUploadFiles()) EXPECT_EQ(ReadFile(uploads / name), kTheirBytes) << name;
  EXPECT_GT(whileWriting, 0);
  RecordProperty("published", published);
  RecordProperty("swappedWhileWriting", whileWriting);
  RecordProperty("exchangedAtPublishing", atPublishing);
}
#endif

constexpr int kIdleWebSockets = 40;
constexpr int kUnsignedConnections = 200;
constexpr auto kPressureTime = 3s;

class SignedInUnderPressure : public TestSupport::SharingFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartSharing("secret")); }

  std::vector<WebAccess::Http::HeaderField> Credential() const {
    return {{"Authorization", WebAccess::MakeExpectedAuthorization("secret")}};
  }

  // Connections that never sign in, each asking again as soon as it is answered (401) and
  // reconnecting when the server lets it go, until stopped.
  void Crowd(StopSignal& stop) {
    std::vector<std::unique_ptr<HttpTestClient>> clients(kUnsignedConnections);
    do {
      for (auto& client : clients) {
        if (!client || client->ServerClosed()) client = std::make_unique<HttpTestClient>(port, 0, 2s);
        const HttpReply reply = client->Get("/", {}, 2s);
        if (reply.status == 401) ++unsignedAnswers;
        if (reply.status != 401 && reply.status != 0) problems.Add("crowd: status " + std::to_string(reply.status));
      }
    } while (!stop.WaitFor(0ms));
  }

  Problems problems;
  std::atomic<int> unsignedAnswers{0};
};

TEST_F(SignedInUnderPressure, IdleWebSocketsAndUnsignedConnectionsLeaveSignedInRequestsAnswered) {
  std::vector<std::unique_ptr<WebSocketTestClient>> sockets;
  for (int i = 0; i < kIdleWebSockets; ++i) {
    sockets.push_back(std::make_unique<WebSocketTestClient>());
    ASSERT_TRUE(sockets.back()->Connect(port, "/ws", Credential()).upgraded) << i;
  }
  StopSignal stopCrowd;
  std::thread crowd([&] { Crowd(stopCrowd); });

  int probes = 0;
  const auto until = std::chrono::steady_clock::now() + kPressureTime;
  while (std::chrono::steady_clock::now() < until) {
    const HttpReply reply = HttpTestClient::Get(port, "/", Credential(), 5s);
    ++probes;
    if (reply.status != 200) problems.Add("probe: status " + std::to_string(reply.status) + ": " + reply.error);
  }
  stopCrowd.Raise();
  crowd.join();

  EXPECT_THAT(problems.All(), testing::IsEmpty());
  EXPECT_GT(probes, 0);
  EXPECT_GT(unsignedAnswers.load(), kUnsignedConnections);
  // The crowd pushed itself out; the signed-in WebSockets stayed.
  EXPECT_GT(server.services->app->Counters().connectionsEvicted, 0u);
  for (auto& socket : sockets) EXPECT_TRUE(socket->IsOpen());
  RecordProperty("probes", probes);
  RecordProperty("unsignedAnswers", unsignedAnswers.load());
}

// Bounds of the guessing: it stops at whichever comes first.
constexpr int kGuessRounds = 1500;
constexpr auto kGuessingTime = 4s;

// One answer as the guesser compares it: everything but the seconds left, which count down.
std::string Comparable(const HttpReply& reply) {
  std::string text = std::to_string(reply.status) + "\n";
  for (const auto& field : reply.headers.Fields())
    if (!WebAccess::Http::HeaderNamesEqual(field.name, "Retry-After")) text += field.name + ": " + field.value + "\n";
  return text + "\n" + reply.body;
}

class PasswordOracle : public TestSupport::SharingFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartSharing(kPassword)); }

  static std::vector<WebAccess::Http::HeaderField> Credential(const std::string& password) {
    return {{"Authorization", WebAccess::MakeExpectedAuthorization(password)}};
  }

  static constexpr const char* kPassword = "correct horse";
};

// The guesser sends wrong guesses; whenever one is refused 429, it sends the right password and
// another wrong guess. Where that one is refused 429 too, the right password in between fell
// inside the same pause (nothing counted between them could have started another), so its answer
// must be the same refusal. A browser signed in beforehand loads a page with its cookie now and then.
TEST_F(PasswordOracle, DuringAPauseTheRightPasswordIsAnsweredAsAWrongOne) {
  const HttpReply browserSignIn = Get("/", Credential(kPassword));
  ASSERT_EQ(browserSignIn.status, 200);
  const std::string_view setCookie = browserSignIn.Header("Set-Cookie");
  const std::vector<WebAccess::Http::HeaderField> browser = {
      Credential(kPassword).front(), {"Cookie", std::string(setCookie.substr(0, setCookie.find(';')))}};

  HttpTestClient guesser(port);
  Problems problems;
  int bracketed = 0, browserPages = 0, guess = 0;
  const auto Guess = [&] {
    const HttpReply reply = guesser.Get("/", Credential("guess " + std::to_string(++guess)));
    if (reply.status == 429 && reply.HasHeader("Set-Cookie")) problems.Add("a refusal carries a cookie");
    return reply;
  };
  const auto until = std::chrono::steady_clock::now() + kGuessingTime;
  for (int round = 0; round < kGuessRounds && std::chrono::steady_clock::now() < until; ++round) {
    if (guesser.ServerClosed()) {
      problems.Add("the guesser's connection was closed");
      break;
    }
    const HttpReply before = Guess();
    if (before.status != 429) continue;
    const HttpReply right = guesser.Get("/", Credential(kPassword));
    const HttpReply after = Guess();
    if (after.status != 429) continue;
    ++bracketed;
    if (Comparable(right) != Comparable(before)) problems.Add("the right password stood out:\n" + Comparable(right));
    if (bracketed % 50 == 1) {
      const HttpReply page = Get("/", browser);
      ++browserPages;
      if (page.status != 200) problems.Add("the signed-in browser got " + std::to_string(page.status));
    }
  }

  EXPECT_THAT(problems.All(), testing::IsEmpty());
  EXPECT_GT(bracketed, 0);
  EXPECT_GT(browserPages, 0);
  RecordProperty("bracketedTriples", bracketed);
}

// ---- listings abandoned by the thousand ------------------------------------------------------

constexpr int kLargeFolderEntries = 20'000;
constexpr int kFloodRequests = 3'000;
constexpr std::size_t kFloodUploadChunks = 24;
constexpr std::size_t kFloodChunkBytes = 1024 * 1024;
// Shorter than any delay a write queued behind such listings would see, far longer than a write
// takes: an upload whose messages waited behind the flood would be ended as stalled.
constexpr auto kFloodStallLimit = 2s;

// Fills a folder with empty files; their names only need to differ.
void FillFolder(const std::filesystem::path& folder, int entries) {
  for (int i = 0; i < entries; ++i) std::ofstream(folder / ("entry-" + std::to_string(i) + ".txt"));
}

class ListingFlood : public TestSupport::SharingFixture {
 protected:
  void SetUp() override {
    const auto large = temp.MakeFolder("large");
    FillFolder(large, kLargeFolderEntries);
    largeId = IdOf(layout.AddTarget(root, large, WebAccess::Access::Read));
    const auto other = temp.MakeFolder("other");
    FillFolder(other, static_cast<int>(WebAccess::kManyEntries));
    otherId = IdOf(layout.AddTarget(root, other, WebAccess::Access::Read));
    uploads = temp.MakeFolder("uploads");
    uploadsId = IdOf(layout.AddTarget(root, uploads, WebAccess::Access::Read | WebAccess::Access::Write));
    ASSERT_NO_FATAL_FAILURE(StartSharing());
    server.services->uploads.SetStallLimit(kFloodStallLimit);
    // Listed once, as a browser would have, so every later request rescans and renders it all.
    ASSERT_EQ(HttpTestClient::Get(port, "/?cmd=list&id=" + largeId, {}, 60s).status, 200);
  }

  // Requests for the large folder, each on its own connection closed as soon as it is sent,
  // until stopped or all are sent.
  void Flood(StopSignal& stop) {
    const std::string request = "GET /?cmd=list&id=" + largeId + " HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n";
    for (int sent = 0; sent < kFloodRequests; ++sent) {
      HttpTestClient client(port, 0, 1s);
      if (client.IsConnected()) client.SendRaw(request, 1s);
      ++floodSent;
      if (sent % 100 == 99 && stop.WaitFor(0ms)) return;
    }
  }

  // Connected and accepted before the flood, as an upload already running when it starts.
  std::string BeginUpload(WebSocketTestClient& socket, std::size_t size) {
    if (!socket.Connect(port, "/ws").upgraded) return "no upgrade";
    const std::string metadata =
        "{\"filename\":\"big.bin\",\"parentId\":\"" + uploadsId + "\",\"size\":" + std::to_string(size) + "}";
    if (!socket.SendText(metadata)) return "metadata not sent";
    if (const auto reply = socket.ReadText(); reply != "0") return "metadata reply " + reply.value_or("(none)");
    return {};
  }

  // The data, one message at a time as a slow browser sends it; the problem, or empty.
  std::string SendUpload(WebSocketTestClient& socket, const std::string& content) {
    for (std::size_t i = 0; i < kFloodUploadChunks; ++i) {
      if (!socket.SendBinary(std::string_view(content).substr(i * kFloodChunkBytes, kFloodChunkBytes)))
        return "chunk " + std::to_string(i) + " not sent";
      const auto reply = socket.ReadText();
      if (reply != std::to_string((i + 1) * kFloodChunkBytes))
        return "chunk " + std::to_string(i) + " reply " + reply.value_or("(none)");
    }
    if (!socket.SendText(R"({"action":"complete"})")) return "completion not sent";
    if (const auto reply = socket.ReadText(); reply != "DONE") return "completion reply " + reply.value_or("(none)");
    return {};
  }

  // Another large folder's listing, on a connection opened before the flood, answered within the
  // deadline each time.
  void ListOtherFolder(HttpTestClient& client, StopSignal& stop) {
    do {
      const HttpReply reply = client.Get("/?cmd=list&id=" + otherId, {}, kProbeDeadline);
      if (reply.status == 200) {
        ++otherListed;
      } else if (reply.status != 503 || reply.Header("Retry-After").empty()) {
        problems.Add("other folder: status " + std::to_string(reply.status) + " " + reply.error);
      }
    } while (!stop.WaitFor(kProbeInterval));
  }

  std::size_t LinesContaining(std::string_view text) const {
    const auto lines = log.Lines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const auto& line) { return U8(line).find(text) != std::string::npos; }));
  }

  std::size_t ListingsOfLargeFolder() const {
    const auto lines = log.Lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
      return U8(line).find("List folder: ") != std::string::npos && U8(line).find("large") != std::string::npos;
    }));
  }

  std::string largeId;
  std::string otherId;
  std::string uploadsId;
  std::filesystem::path uploads;
  Problems problems;
  std::atomic<int> floodSent{0};
  std::atomic<int> otherListed{0};
};

TEST_F(ListingFlood, AbandonedListingsHoldUpNeitherAnUploadNorAnotherFoldersListing) {
  const std::string content = PatternBytes(kFloodUploadChunks * kFloodChunkBytes, 7);
  // All of it comes from one address, which holds only so many connections: the upload and the
  // other folder's reader are there before the flood.
  WebSocketTestClient upload;
  ASSERT_EQ(BeginUpload(upload, content.size()), "");
  HttpTestClient reader(port);
  ASSERT_EQ(reader.Get("/?cmd=list&id=" + otherId).status, 200);
  StopSignal stopFlood;
  StopSignal stopLister;
  std::thread flood([&] { Flood(stopFlood); });
  std::thread lister([&] { ListOtherFolder(reader, stopLister); });
  ASSERT_TRUE(WaitUntil([&] { return floodSent.load() >= 100; }));

  const std::string uploadProblem = SendUpload(upload, content);
  stopFlood.Raise();
  flood.join();
  stopLister.Raise();
  lister.join();

  EXPECT_EQ(uploadProblem, "");
  EXPECT_TRUE(ReadFile(uploads / "big.bin") == content) << "the upload is not byte-exact";
  EXPECT_EQ(LinesContaining("Upload interrupted"), 0u);
  EXPECT_THAT(problems.All(), testing::IsEmpty());
  EXPECT_GT(otherListed.load(), 0);
  RecordProperty("floodSent", floodSent.load());
  RecordProperty("largeListingsRun", static_cast<int>(ListingsOfLargeFolder()));
  RecordProperty("hangUpsBeforeAnswer", static_cast<int>(server.services->app->Counters().hangUpsBeforeAnswer));
}

// ---- stop and start under load -------------------------------------------------------------------

constexpr int kStopStartRounds = 4;
constexpr int kRoundUploaders = 3;
constexpr int kRoundListers = 3;

class StopStartUnderLoad : public TestSupport::SharingFixture {
 protected:
  void SetUp() override {
    const auto listed = temp.MakeFolder("listed");
    FillFolder(listed, static_cast<int>(WebAccess::kManyEntries) * 2);
    listedId = IdOf(layout.AddTarget(root, listed, WebAccess::Access::Read));
    uploads = temp.MakeFolder("uploads");
    uploadsId = IdOf(layout.AddTarget(root, uploads, WebAccess::Access::Read | WebAccess::Access::Write));
    ASSERT_NO_FATAL_FAILURE(StartSharing());
  }

  // Sends chunks without waiting for their replies, so that writes are always queued, until the
  // server stops.
  void UploadUntilStopped(int uploader, int round) {
    WebSocketTestClient socket;
    if (!socket.Connect(port, "/ws").upgraded) return;
    const std::string metadata = "{\"filename\":\"round" + std::to_string(round) + "-" + std::to_string(uploader) +
                                 ".bin\",\"parentId\":\"" + uploadsId +
                                 "\",\"size\":" + std::to_string(1024 * kUploadChunkBytes) + "}";
    if (!socket.SendText(metadata) || socket.ReadText() != "0") return;
    ++uploadsAccepted;
    const std::string chunk = PatternBytes(kUploadChunkBytes, static_cast<unsigned>(uploader));
    for (int i = 0; i < 1024 && socket.SendBinary(chunk, 2s); ++i) {
    }
  }

  // Listings of the large folder until the server stops: every other one abandoned at once.
  void ListUntilStopped() {
    for (int i = 0;; ++i) {
      HttpTestClient client(port, 0, 2s);
      if (!client.IsConnected() || !client.SendRequest("GET", "/?cmd=list&id=" + listedId, {}, {}, 2s)) return;
      if (i % 2 == 0 && client.ReadReply(5s).status == 0) return;
    }
  }

  std::vector<std::string> TemporaryUploadFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(uploads)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(kTempPrefix)) names.push_back(name);
    }
    return names;
  }

  std::string listedId;
  std::string uploadsId;
  std::filesystem::path uploads;
  std::atomic<int> uploadsAccepted{0};
};

TEST_F(StopStartUnderLoad, EachStopLeavesNoBackgroundWorkAndNoUploadBehind) {
  for (int round = 0; round < kStopStartRounds; ++round) {
    if (round > 0) {
      ASSERT_TRUE(server.Start()) << server.lastError;
    }
    const int acceptedBefore = uploadsAccepted.load();
    std::vector<std::thread> clients;
    for (int u = 0; u < kRoundUploaders; ++u) clients.emplace_back([&, u, round] { UploadUntilStopped(u, round); });
    for (int l = 0; l < kRoundListers; ++l) clients.emplace_back([&] { ListUntilStopped(); });
    ASSERT_TRUE(WaitUntil([&] { return uploadsAccepted.load() == acceptedBefore + kRoundUploaders; }));
    ASSERT_TRUE(WaitUntil([&] { return !server.services->transfers->Snapshot().empty(); }));

    server.Stop();
    EXPECT_FALSE(server.services->listings.HasThreads()) << "round " << round;
    EXPECT_THAT(TemporaryUploadFiles(), testing::IsEmpty()) << "round " << round;
    EXPECT_TRUE(server.services->transfers->Snapshot().empty()) << "round " << round;
    for (auto& client : clients) client.join();
  }
  server.Detach();
}

}  // namespace
}  // namespace LoadTests
