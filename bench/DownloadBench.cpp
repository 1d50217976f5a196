// Downloads as a browser sees them, over loopback against a running WebServer: the throughput
// of one download by file size, of several at once, and the time a folder page takes while
// downloads stuck on clients that stopped reading hold connections open.
//
// The client is a minimal blocking socket reader that drops the body, so the figures are the
// server's and the loopback's. Files are real and read through the page cache after the first
// run; the machine's other load shows in every figure, so compare rows of one run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/MemoryTextView.h"
#include "host/MemoryWorkspaceView.h"
#include "platform/Text.h"
#include "tests/support/FreePort.h"
#include "web/server/WebServer.h"
#include "web/share/ItemId.h"

namespace {

namespace fs = std::filesystem;
using namespace WebAccess;

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;
constexpr std::int64_t kLargestFile = 256 * kMiB;
// Every wait of the client is bounded, so a server that stops answering fails the run.
constexpr std::chrono::seconds kSocketTimeout{30};
// A client that stops reading holds the server up at once with a receive buffer this small.
constexpr int kStalledReceiveBuffer = 4096;

// One keep-alive connection to 127.0.0.1 with blocking reads and writes.
class Connection {
 public:
  explicit Connection(std::uint16_t port, int receiveBufferBytes = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket failed");
    timeval timeout{static_cast<time_t>(kSocketTimeout.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    if (receiveBufferBytes > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof(receiveBufferBytes));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect failed");
    }
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void SendGet(const std::string& target) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::size_t sent = 0;
    while (sent < request.size()) {
      const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<std::size_t>(n);
    }
  }

  // Reads the head and returns the declared body length; the status must be 200.
  std::uint64_t ReadHead() {
    std::string head;
    for (;;) {
      const std::size_t end = head.find("\r\n\r\n");
      if (end != std::string::npos) {
        leftover_ = head.substr(end + 4);
        head.resize(end);
        break;
      }
      const ssize_t n = ::recv(fd_, buffer_.data(), 4096, 0);
      if (n <= 0) throw std::runtime_error("no reply head");
      head.append(buffer_.data(), static_cast<std::size_t>(n));
    }
    if (!head.starts_with("HTTP/1.1 200")) throw std::runtime_error("reply: " + head.substr(0, head.find('\r')));
    const std::size_t field = head.find("\r\nContent-Length: ");
    if (field == std::string::npos) throw std::runtime_error("no Content-Length");
    return std::stoull(head.substr(field + 18));
  }

  // Reads and drops `length` body bytes.
  void DropBody(std::uint64_t length) {
    std::uint64_t got = std::min<std::uint64_t>(leftover_.size(), length);
    leftover_.clear();
    while (got < length) {
      const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
      if (n <= 0) throw std::runtime_error("body ended early");
      got += static_cast<std::uint64_t>(n);
    }
  }

  std::uint64_t Fetch(const std::string& target) {
    SendGet(target);
    const std::uint64_t length = ReadHead();
    DropBody(length);
    return length;
  }

 private:
  int fd_;
  std::string leftover_;
  std::array<char, 256 * 1024> buffer_{};
};

void WriteFile(const fs::path& path, std::int64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(static_cast<std::size_t>(kMiB), '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 % 251);
  for (std::int64_t left = size; left > 0; left -= kMiB) {
    out.write(block.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, kMiB)));
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void CopyFile(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// A shared folder with files of every benchmarked size, shared through the in-memory host by a
// WebServer that runs for the whole program.
class DownloadWorld {
 public:
  DownloadWorld() {
    std::string pattern = (fs::temp_directory_path() / "qm-bench-download-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    CopyFile(QM_SOURCE_DIR "/html_templates/page.html", base_ / "extension/html_templates/page.html");
    CopyFile(QM_SOURCE_DIR "/static/uploader.js", base_ / "extension/static/uploader.js");

    const fs::path folder = base_ / "share";
    fs::create_directory(folder);
    auto* root = AddRow(nullptr, u"", u"[Root]", 0x11).row;
    for (std::int64_t size = 64 * kKiB; size <= kLargestFile; size *= 4) {
      const fs::path file = folder / ("file-" + std::to_string(size) + ".bin");
      WriteFile(file, size);
      fileIds_[size] = AddRow(root, Platform::Utf8ToUtf16Lenient(file.string()),
                              Platform::Utf8ToUtf16Lenient(file.filename().string()), 0x80)
                           .id;
    }
    folderId_ = AddRow(root, Platform::Utf8ToUtf16Lenient(folder.string()), u"share", 0x10).id;
    Start();
  }
  ~DownloadWorld() {
    server_.Detach();
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  std::uint16_t Port() const { return port_; }
  std::string DownloadTarget(std::int64_t size) const { return "/?cmd=download&id=" + fileIds_.at(size); }
  std::string ListingTarget() const { return "/?cmd=list&id=" + folderId_; }
  std::size_t RunningTransfers() const { return server_.services->transfers->Snapshot().size(); }

 private:
  struct AddedRow {
    Quillmoor::SDK::IFileWorkspaceRow* row;
    std::string id;
  };

  AddedRow AddRow(Quillmoor::SDK::IFileWorkspaceRow* parent, const std::u16string& target, const std::u16string& name,
                  std::uint32_t attributes) {
    auto item = std::make_shared<DIDozIdadar_FileWorkItem>(Platform::NewGuid());
    cache_.Append(item);
    items_.push_back(item);
    return {view_.AddRow(parent, target.c_str(), name.c_str(), attributes, item.get(), false),
            Platform::Utf16ToUtf8Lenient(ItemIdToText(item->id))};
  }

  void Start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = TestSupport::FindFreePort();
      server_.Init(&view_, &cache_, &log_, port_, u"bench");
      server_.extensionFolder = Platform::Utf8ToUtf16Lenient((base_ / "extension").string());
      if (server_.Start()) return;
    }
    throw std::runtime_error("sharing did not start: " + server_.lastError);
  }

  fs::path base_;
  QMHost::MemoryWorkspaceView view_;
  DIDozIdadar_FileWorkItemCache cache_;
  // The view keeps plain pointers to the payloads.
  std::vector<std::shared_ptr<DIDozIdadar_FileWorkItem>> items_;
  QMHost::MemoryTextView log_;
  WebServer server_;
  std::uint16_t port_ = 0;
  std::map<std::int64_t, std::string> fileIds_;
  std::string folderId_;
};

DownloadWorld& World() {
  static DownloadWorld world;
  return world;
}

// One download after another on a keep-alive connection, by file size.
void BM_Download(benchmark::State& state) {
  DownloadWorld& world = World();
  const std::string target = world.DownloadTarget(state.range(0));
  Connection connection(world.Port());
  for (auto _ : state) {
    if (connection.Fetch(target) != static_cast<std::uint64_t>(state.range(0))) state.SkipWithError("short file");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Download)
    ->RangeMultiplier(4)
    ->Range(64 * kKiB, kLargestFile)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Several browsers downloading the 64 MiB file at the same time; the bytes are the sum over
// all threads, so the row shows the server's total rate.
void BM_ParallelDownloads(benchmark::State& state) {
  DownloadWorld& world = World();
  const std::string target = world.DownloadTarget(64 * kMiB);
  Connection connection(world.Port());
  for (auto _ : state) connection.Fetch(target);
  state.SetBytesProcessed(state.iterations() * 64 * kMiB);
}
BENCHMARK(BM_ParallelDownloads)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);

// A folder page while this many downloads sit on clients that stopped reading: the page time
// should not grow with them, because a stuck download holds no thread.
void BM_ListingBesideStalledDownloads(benchmark::State& state) {
  DownloadWorld& world = World();
  std::vector<std::unique_ptr<Connection>> stalled;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    stalled.push_back(std::make_unique<Connection>(world.Port(), kStalledReceiveBuffer));
    stalled.back()->SendGet(world.DownloadTarget(kLargestFile));
    stalled.back()->ReadHead();
  }
  Connection browser(world.Port());
  for (auto _ : state) browser.Fetch(world.ListingTarget());
  state.counters["runningDownloads"] = static_cast<double>(world.RunningTransfers());
}
BENCHMARK(BM_ListingBesideStalledDownloads)->Arg(0)->Arg(8)->Arg(32)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
