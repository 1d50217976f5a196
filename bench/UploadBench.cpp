// Upload throughput over loopback, side by side: one file sent to a running qmhost through the
// WebSocket upload protocol, paced as the uploader script paces it (1 MiB data messages, at
// most 16 MiB sent and not yet confirmed unless --window-mib says otherwise), and the same
// file sent as one HTTP PUT to a WebDAV server. Both sides read the file in the same 1 MiB
// pieces from the same client code, so the difference is the servers and their protocols.
// bench/compare.sh starts both servers; this program only talks to them.
//
// qmhost answers an upload only once the stored file is on disk; a WebDAV server answers a PUT
// with the file still in the page cache. So when the WebDAV root is given, each PUT is also
// timed up to an fdatasync of the copy the server stored: the durable floor qmhost is held to.
//
// Usage: bench_upload --source FILE --qmhost-port P --qmhost-dir DIR --dav-port Q
//                     [--dav-dir DIR] [--rounds N] [--window-mib N] [--only qmhost] [--verify no]
// DIR is the folder qmhost shares. Each uploaded copy found there (and in the WebDAV root
// when it is given) is compared with the source and removed; with --verify no it is only
// removed, for when this program is load beside another measurement and its reading would
// compete with the server. --only qmhost leaves the PUT out (and needs no WebDAV port).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "web/http/testing/HttpTestClient.h"
#include "web/http/testing/WebSocketTestClient.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using WebAccess::Http::HeaderField;
using WebAccess::Http::Testing::HttpTestClient;
using WebAccess::Http::Testing::WebSocketTestClient;

// The uploader script's pacing.
constexpr std::uint64_t kChunkBytes = 1024 * 1024;
constexpr std::uint64_t kDefaultWindowMiB = 16;
// Finishing an upload flushes a large file to disk, which can take seconds.
constexpr std::chrono::milliseconds kStepTimeout{120000};

struct Options {
  fs::path source;
  std::uint16_t qmhostPort = 0;
  std::uint16_t davPort = 0;
  fs::path qmhostDir;
  fs::path davDir;
  int rounds = 3;
  std::uint64_t windowBytes = kDefaultWindowMiB * kChunkBytes;  // most bytes sent and not yet confirmed
  bool qmhostOnly = false;
  bool verify = true;
};

struct Timing {
  double seconds = 0;
  // Time from the last data byte's confirmation to the end (the qmhost side's final flush).
  double finishSeconds = 0;
};

struct PutTiming {
  Timing reply;
  // Up to the return of an fdatasync of the stored copy; finishSeconds is the fdatasync alone.
  std::optional<Timing> durable;
};

std::uint16_t PortOf(const std::string& text) {
  const int port = std::stoi(text);
  if (port < 1 || port > 65535) throw std::invalid_argument("bad port " + text);
  return static_cast<std::uint16_t>(port);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--source")
      options.source = value;
    else if (name == "--qmhost-port")
      options.qmhostPort = PortOf(value);
    else if (name == "--dav-port")
      options.davPort = PortOf(value);
    else if (name == "--qmhost-dir")
      options.qmhostDir = value;
    else if (name == "--dav-dir")
      options.davDir = value;
    else if (name == "--rounds")
      options.rounds = std::max(1, std::stoi(value));
    else if (name == "--window-mib")
      options.windowBytes = std::max<std::uint64_t>(1, std::stoull(value)) * kChunkBytes;
    else if (name == "--only" && value == "qmhost")
      options.qmhostOnly = true;
    else if (name == "--verify" && (value == "yes" || value == "no"))
      options.verify = value == "yes";
    else
      throw std::invalid_argument("unknown option or value " + name + " " + value);
  }
  if (argc % 2 == 0 || options.source.empty() || options.qmhostPort == 0 || options.qmhostDir.empty() ||
      (!options.qmhostOnly && options.davPort == 0)) {
    throw std::invalid_argument("needs --source FILE --qmhost-port P --qmhost-dir DIR --dav-port Q");
  }
  return options;
}

// Reads the source front to back in pieces; the buffer is reused for every piece.
class SourceReader {
 public:
  explicit SourceReader(const fs::path& path) : file_(path, std::ios::binary), buffer_(kChunkBytes) {
    if (!file_) throw std::runtime_error("cannot read " + path.string());
  }

  std::string_view Next(std::uint64_t bytes) {
    file_.read(buffer_.data(), static_cast<std::streamsize>(bytes));
    if (static_cast<std::uint64_t>(file_.gcount()) != bytes) throw std::runtime_error("source file ended early");
    return {buffer_.data(), bytes};
  }

 private:
  std::ifstream file_;
  std::vector<char> buffer_;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The identifier of the folder reached from the root page through links with these texts.
std::string FolderIdByPath(std::uint16_t port, const std::vector<std::string>& names) {
  static const std::regex link(R"re(<a href="/\?cmd=list&amp;id=([0-9A-F-]{36})">([^<]*)</a>)re");
  std::string id;
  for (const std::string& name : names) {
    const auto reply = HttpTestClient::Get(port, "/?cmd=list&id=" + id, {}, kStepTimeout);
    if (reply.status != 200) throw std::runtime_error("qmhost folder page: HTTP " + std::to_string(reply.status));
    std::string next;
    for (std::sregex_iterator it(reply.body.begin(), reply.body.end(), link), end; it != end && next.empty(); ++it) {
      if ((*it)[2] == name) next = (*it)[1];
    }
    if (next.empty()) throw std::runtime_error("no folder \"" + name + "\" on the qmhost page of " + id);
    id = next;
  }
  return id;
}

std::string ReadReply(WebSocketTestClient& socket) {
  auto reply = socket.ReadText(kStepTimeout);
  if (!reply) throw std::runtime_error("qmhost sent no reply");
  if (reply->starts_with("ERR: ")) throw std::runtime_error("qmhost refused the upload: " + *reply);
  return *reply;
}

Timing UploadOverWebSocket(std::uint16_t port, const std::string& folderId, const std::string& name,
                           const fs::path& source, std::uint64_t windowBytes) {
  const std::uint64_t size = fs::file_size(source);
  SourceReader reader(source);
  WebSocketTestClient socket;
  socket.SendWholeFrames();
  socket.SendInPiecesOf(kChunkBytes);
  const auto start = Clock::now();
  if (!socket.Connect(port, "/ws", {}, kStepTimeout).upgraded) throw std::runtime_error("no WebSocket upgrade");
  const std::string metadata =
      R"({"filename":")" + name + R"(","parentId":")" + folderId + R"(","size":)" + std::to_string(size) + "}";
  if (!socket.SendText(metadata, kStepTimeout)) throw std::runtime_error("metadata send failed");
  if (ReadReply(socket) != "0") throw std::runtime_error("metadata not accepted");

  std::uint64_t sent = 0;
  std::uint64_t stored = 0;
  while (stored < size) {
    while (sent < size && sent - stored + std::min(kChunkBytes, size - sent) <= windowBytes) {
      const std::uint64_t piece = std::min(kChunkBytes, size - sent);
      if (!socket.SendBinary(reader.Next(piece), kStepTimeout)) throw std::runtime_error("data send failed");
      sent += piece;
    }
    stored = std::stoull(ReadReply(socket));
  }
  const auto dataDone = Clock::now();
  if (!socket.SendText(R"({"action":"complete"})", kStepTimeout)) throw std::runtime_error("completion send failed");
  if (ReadReply(socket) != "DONE") throw std::runtime_error("upload not completed");
  const Timing timing{SecondsSince(start), SecondsSince(dataDone)};
  socket.Close();
  return timing;
}

// Flushes a file another process wrote, as that process would have had to before answering.
void SyncData(const fs::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  const int synced = ::fdatasync(descriptor);
  const int error = errno;
  ::close(descriptor);
  if (synced != 0) throw std::system_error(error, std::generic_category(), "fdatasync of " + path.string());
}

// storedCopy, when not empty, is where the server puts the file; it is synced after the reply.
PutTiming UploadWithPut(std::uint16_t port, const std::string& name, const fs::path& source,
                        const fs::path& storedCopy) {
  const std::uint64_t size = fs::file_size(source);
  SourceReader reader(source);
  const auto start = Clock::now();
  HttpTestClient client(port, 0, kStepTimeout);
  if (!client.SendRequest("PUT", "/" + name,
                          {{"Content-Length", std::to_string(size)}, {"Content-Type", "application/octet-stream"}}, {},
                          kStepTimeout)) {
    throw std::runtime_error("PUT request head not sent");
  }
  for (std::uint64_t sent = 0; sent < size;) {
    const std::uint64_t piece = std::min(kChunkBytes, size - sent);
    if (!client.SendRaw(reader.Next(piece), kStepTimeout)) throw std::runtime_error("PUT body send failed");
    sent += piece;
  }
  const auto bodyDone = Clock::now();
  const auto reply = client.ReadReply(kStepTimeout);
  if (reply.status != 201 && reply.status != 204) {
    throw std::runtime_error("PUT answered HTTP " + std::to_string(reply.status) + " " + reply.error);
  }
  PutTiming timing{{SecondsSince(start), SecondsSince(bodyDone)}, std::nullopt};
  if (!storedCopy.empty()) {
    const auto replied = Clock::now();
    SyncData(storedCopy);
    timing.durable = Timing{SecondsSince(start), SecondsSince(replied)};
  }
  return timing;
}

bool SameContent(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream left(a, std::ios::binary);
  std::ifstream right(b, std::ios::binary);
  std::vector<char> x(kChunkBytes);
  std::vector<char> y(kChunkBytes);
  while (left && right) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) return false;
  }
  return true;
}

// Compares an uploaded copy with the source and removes it, so the rounds do not fill the disk.
void CheckAndRemove(const fs::path& folder, const std::string& name, const fs::path& source, bool verify) {
  if (folder.empty()) return;
  const fs::path copy = folder / name;
  if (verify && !SameContent(copy, source)) throw std::runtime_error(copy.string() + " differs from the source");
  fs::remove(copy);
}

// Writes and removes a file of `bytes` in `folder`, right before a timed side (any writable
// folder will do: the page cache is one pool for every file system). On a virtual
// machine whose host takes back memory the guest frees, the first write into the page cache after
// a pause runs far slower than the next (1 GiB: 5.8 s against 0.3 s here) while the host hands
// the pages back; the removal leaves warm pages for the side that runs next, so neither side
// pays that for the other. With --only qmhost there is no other side (and as load beside another
// measurement the extra writes would only add to it), so nothing is warmed.
void WarmPageCacheMemory(const fs::path& folder, std::uint64_t bytes) {
  const fs::path scratch = folder / ("bench-upload-warm-" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    const std::vector<char> zeros(kChunkBytes, 0);
    for (std::uint64_t written = 0; written < bytes && out; written += zeros.size()) {
      out.write(zeros.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(zeros.size(), bytes - written)));
    }
    if (!out) throw std::runtime_error("could not write " + scratch.string());
  }
  fs::remove(scratch);
}

double MegabytesPerSecond(std::uint64_t bytes, double seconds) {
  return static_cast<double>(bytes) / 1e6 / seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void PrintRound(const char* side, int round, std::uint64_t size, const Timing& timing, const char* finishLabel) {
  std::printf("round %d  %-28s %8.1f MB/s  (%.2f s, %s %.2f s)\n", round, side,
              MegabytesPerSecond(size, timing.seconds), timing.seconds, finishLabel, timing.finishSeconds);
  std::fflush(stdout);
}

void PrintMedian(const char* what, const std::vector<double>& rates) {
  if (!rates.empty()) std::printf("  %-30s %8.1f MB/s\n", what, Median(rates));
}

void PrintRatio(const char* what, const std::vector<double>& qmhostRates, const std::vector<double>& otherRates) {
  if (!qmhostRates.empty() && !otherRates.empty()) {
    std::printf("  %-30s %8.2f\n", what, Median(qmhostRates) / Median(otherRates));
  }
}

int Run(const Options& options) {
  const std::uint64_t size = fs::file_size(options.source);
  // qmhost lists the folders it shares under the layout's "[Root]" row.
  const std::string folderId = FolderIdByPath(options.qmhostPort, {"[Root]", options.qmhostDir.filename().string()});
  const char* ways = options.qmhostOnly ? "to qmhost" : "each way";
  std::printf("uploading %s (%llu bytes) %d times %s over loopback\n", options.source.c_str(),
              static_cast<unsigned long long>(size), options.rounds, ways);
  std::vector<double> webSocketRates;
  std::vector<double> putRates;
  std::vector<double> durablePutRates;
  // The process id keeps names apart when several copies of this program upload at once.
  const std::string namePrefix = "bench-upload-" + std::to_string(::getpid()) + "-";
  for (int round = 1; round <= options.rounds; ++round) {
    const std::string name = namePrefix + std::to_string(round) + ".bin";
    // Alternating the order keeps page-cache and disk write-back effects from favouring one side.
    const auto runWebSocket = [&] {
      if (!options.qmhostOnly) WarmPageCacheMemory(options.qmhostDir, size);
      const Timing timing =
          UploadOverWebSocket(options.qmhostPort, folderId, name, options.source, options.windowBytes);
      PrintRound("qmhost WebSocket", round, size, timing, "final flush");
      webSocketRates.push_back(MegabytesPerSecond(size, timing.seconds));
      CheckAndRemove(options.qmhostDir, name, options.source, options.verify);
    };
    const auto runPut = [&] {
      if (options.qmhostOnly) return;
      const fs::path storedCopy = options.davDir.empty() ? fs::path() : options.davDir / name;
      WarmPageCacheMemory(options.qmhostDir, size);
      const PutTiming timing = UploadWithPut(options.davPort, name, options.source, storedCopy);
      PrintRound("nginx WebDAV PUT", round, size, timing.reply, "reply after body");
      putRates.push_back(MegabytesPerSecond(size, timing.reply.seconds));
      if (timing.durable) {
        PrintRound("nginx WebDAV PUT + fdatasync", round, size, *timing.durable, "fdatasync");
        durablePutRates.push_back(MegabytesPerSecond(size, timing.durable->seconds));
      }
      CheckAndRemove(options.davDir, name, options.source, options.verify);
    };
    if (round % 2 == 1) {
      runWebSocket();
      runPut();
    } else {
      runPut();
      runWebSocket();
    }
  }
  std::printf("\nmedian of %d rounds\n", options.rounds);
  PrintMedian("qmhost WebSocket upload", webSocketRates);
  PrintMedian("nginx WebDAV PUT", putRates);
  PrintMedian("nginx WebDAV PUT + fdatasync", durablePutRates);
  PrintRatio("ratio qmhost / PUT", webSocketRates, putRates);
  PrintRatio("ratio qmhost / PUT + fdatasync", webSocketRates, durablePutRates);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::cerr << "bench_upload: " << error.what() << std::endl;
    return 1;
  }
}
