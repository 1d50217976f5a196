#include "web/transfers/UploadManager.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "web/transfers/UploadFileName.h"

namespace WebAccess {
namespace {

constexpr std::string_view kErrorPrefix = "ERR: ";
constexpr std::string_view kCancelledReply = "ERR: Upload cancelled by the sharing host";
constexpr std::string_view kCancelledByHost = "Cancelled by the sharing host";
constexpr std::string_view kDoneReply = "DONE";

// Where an upload into this folder goes. The paths are plain fields of the tree, which change
// only under the model mutex; the lookup is brief and does no I/O.
struct DestinationPaths {
  std::u16string folder;
  std::u16string root;
};

DestinationPaths PathsOf(const ShareModel& model, const FileItem& folder) {
  std::lock_guard lock(model.Mutex());
  return {folder.TargetPath(), folder.SharedRootPath()};
}

}  // namespace

UploadManager::UploadManager(const ShareModel& shareModel, std::shared_ptr<TransferActivity> transfers,
                             EventCallback onEvent, std::size_t uploadThreads)
    : shareModel_(shareModel),
      transfers_(std::move(transfers)),
      onEvent_(std::move(onEvent)),
      uploadThreads_({.threads = uploadThreads, .queue = {}}),
      watch_([this] { WatchForStalls(); }) {}

UploadManager::~UploadManager() {
  {
    std::lock_guard lock(watchLock_);
    stopWatching_ = true;
  }
  watchWake_.notify_all();
  watch_.join();
  StopAll();
}

// ---- connections --------------------------------------------------------------------------

void UploadManager::OnOpen(const ConnectionKey& connection, std::string clientAddress,
                           std::function<void()> closeConnection, ReplySender sendReply) {
  auto opened =
      std::make_shared<UploadConnection>(std::move(clientAddress), std::move(closeConnection), std::move(sendReply));
  auto lane = std::make_shared<BackgroundWork::Sequence>(uploadThreads_);
  Entry replaced;
  {
    std::lock_guard lock(mapLock_);
    Entry& entry = connections_[connection.get()];
    replaced = std::exchange(entry, Entry{connection, std::move(opened), std::move(lane)});
  }
  if (replaced.connection) EndConnection(*replaced.connection, UploadEventKind::ConnectionClosed);
}

void UploadManager::QueueMessage(const ConnectionKey& connection, ReceivedMessage message) {
  const Entry entry = FindEntry(connection);
  if (!entry.connection) return;
  entry.connection->lastMessageAt.store(std::chrono::steady_clock::now());
  entry.lane->Post([this, connection, conn = entry.connection, message = std::move(message)] {
    std::optional<std::string> reply =
        message.isBinary ? OnBinary(connection, message.data) : OnText(connection, message.data);
    if (reply && conn->sendReply) conn->sendReply(std::move(*reply));
  });
}

// A lane that takes nothing more was ended by a stop; the close is then handled at once.
void UploadManager::QueueClose(const ConnectionKey& connection) {
  const Entry entry = FindEntry(connection);
  if (!entry.connection) return;
  if (!entry.lane->Post([this, connection] { OnClose(connection); })) OnClose(connection);
}

void UploadManager::OnClose(const ConnectionKey& connection) {
  if (const ConnectionPtr closing = Take(connection)) EndConnection(*closing, UploadEventKind::ConnectionClosed);
}

// The lanes' work stops last: a message still being written ends with its upload, and the ones
// waiting find no connection any more, are dropped and let go of their bytes.
void UploadManager::StopAll() {
  std::unordered_map<const void*, Entry> stopping;
  {
    std::lock_guard lock(mapLock_);
    stopping.swap(connections_);
  }
  for (auto& [key, entry] : stopping) EndConnection(*entry.connection, UploadEventKind::SharingStopped);
  uploadThreads_.Stop();
}

void UploadManager::CancelTransfer(std::uint64_t id) {
  std::vector<ConnectionPtr> candidates;
  {
    std::lock_guard lock(mapLock_);
    candidates.reserve(connections_.size());
    for (const auto& [key, entry] : connections_) candidates.push_back(entry.connection);
  }
  for (const ConnectionPtr& conn : candidates) {
    if (conn->transferId.load() != id) continue;
    std::lock_guard lock(conn->lock);
    if (conn->closed || conn->writer.Finished()) continue;
    EndUpload(*conn, UploadEventKind::Failed, kCancelledByHost, AfterEnd::Closed);
  }
}

UploadManager::Entry UploadManager::FindEntry(const ConnectionKey& key) const {
  std::lock_guard lock(mapLock_);
  const auto found = connections_.find(key.get());
  return found == connections_.end() ? Entry{} : found->second;
}

UploadManager::ConnectionPtr UploadManager::Find(const ConnectionKey& key) const {
  return FindEntry(key).connection;
}

UploadManager::ConnectionPtr UploadManager::Take(const ConnectionKey& key) {
  Entry taken;
  {
    std::lock_guard lock(mapLock_);
    const auto found = connections_.find(key.get());
    if (found == connections_.end()) return nullptr;
    taken = std::move(found->second);
    connections_.erase(found);
  }
  return taken.connection;
}

void UploadManager::Forget(const ConnectionKey& key, const UploadConnection& conn) {
  std::lock_guard lock(mapLock_);
  const auto found = connections_.find(key.get());
  if (found != connections_.end() && found->second.connection.get() == &conn) connections_.erase(found);
}

void UploadManager::EndConnection(UploadConnection& conn, UploadEventKind interruption) {
  std::lock_guard lock(conn.lock);
  EndUpload(conn, interruption, {}, AfterEnd::Closed);
}

// ---- stalled uploads ---------------------------------------------------------------------

void UploadManager::SetStallLimit(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(watchLock_);
    stallLimit_ = limit;
  }
  watchWake_.notify_all();
}

// Looks a few times per limit, so an upload ends at most a quarter of the limit late.
void UploadManager::WatchForStalls() {
  constexpr std::chrono::milliseconds kShortestPeriod{10};
  constexpr std::chrono::milliseconds kLongestPeriod{1000};
  std::unique_lock lock(watchLock_);
  while (!stopWatching_) {
    const std::chrono::milliseconds limit = stallLimit_;
    const auto period = std::clamp(limit / 4, kShortestPeriod, kLongestPeriod);
    if (watchWake_.wait_for(lock, period, [&] { return stopWatching_ || stallLimit_ != limit; })) continue;
    lock.unlock();
    EndStalledUploads(limit);
    lock.lock();
  }
}

// Ended as a closed connection would be: the connection leaves the map (later messages get no
// reply) and is closed. A connection busy with a message is receiving, so it is passed over.
void UploadManager::EndStalledUploads(std::chrono::milliseconds limit) {
  std::vector<Entry> candidates;
  {
    std::lock_guard lock(mapLock_);
    candidates.reserve(connections_.size());
    for (const auto& [key, entry] : connections_) candidates.push_back(entry);
  }
  for (const Entry& entry : candidates) {
    UploadConnection& conn = *entry.connection;
    {
      std::unique_lock lock(conn.lock, std::try_to_lock);
      if (!lock.owns_lock() || conn.closed || !conn.UploadRunning()) continue;
      if (std::chrono::steady_clock::now() - conn.LastHeardAt() < limit) continue;
      Forget(entry.key, conn);
      EndUpload(conn, UploadEventKind::ConnectionClosed, {}, AfterEnd::Closed);
    }
    if (conn.closeConnection) conn.closeConnection();
  }
}

// ---- messages -----------------------------------------------------------------------------

std::optional<std::string> UploadManager::OnText(const ConnectionKey& connection, std::string_view text) {
  const ConnectionPtr conn = Find(connection);
  if (!conn) return std::nullopt;
  std::lock_guard lock(conn->lock);
  if (conn->closed || CheckCancelled(*conn)) return std::string(kCancelledReply);
  return HandleText(*conn, text);
}

std::optional<std::string> UploadManager::OnBinary(const ConnectionKey& connection, std::string_view data) {
  const ConnectionPtr conn = Find(connection);
  if (!conn) return std::nullopt;
  std::lock_guard lock(conn->lock);
  if (conn->closed || CheckCancelled(*conn)) return std::string(kCancelledReply);
  return StoreData(*conn, data);
}

std::string UploadManager::HandleText(UploadConnection& conn, std::string_view text) {
  const UploadTextMessage message = ReadUploadTextMessage(text);
  switch (message.kind) {
    case UploadTextKind::TooLarge:
      return Fail(conn, "Upload metadata is too large");
    case UploadTextKind::NotAnObject:
      return Fail(conn, "Invalid upload metadata");
    case UploadTextKind::Complete:
      return Complete(conn);
    case UploadTextKind::UnknownAction:
      return Fail(conn, "Unknown upload action");
    case UploadTextKind::Metadata:
      return StartUpload(conn, message);
  }
  return Fail(conn, "Invalid upload metadata");
}

std::string UploadManager::Complete(UploadConnection& conn) {
  if (!conn.DestinationWritable()) return Fail(conn, "The share is no longer writable");
  if (!conn.writer.Finish()) return Fail(conn, conn.writer.Error());
  Report(UploadEventKind::Completed, conn, {});
  return std::string(kDoneReply);
}

// Until the writer is opened, a refused metadata message leaves the connection waiting, so
// the browser may correct it and send it again.
std::string UploadManager::StartUpload(UploadConnection& conn, const UploadTextMessage& metadata) {
  if (conn.writer.Opened()) return Fail(conn, "An upload has already started on this connection");
  if (!metadata.hasFields) return Fail(conn, "Expected a filename, destination and file size");
  std::optional<std::u16string> name = DecodeUploadFileName(metadata.fileName, kMaxUploadNameBytes);
  if (!name || !IsValidUploadFileName(*name)) return Fail(conn, "Invalid filename");
  conn.fileName = std::move(*name);

  conn.destination = shareModel_.FindUploadFolder(metadata.parentId);
  if (!conn.DestinationWritable()) return Fail(conn, "Destination is not a writable shared folder");
  const DestinationPaths paths = PathsOf(shareModel_, *conn.destination);
  if (paths.root.empty()) return Fail(conn, "The share is no longer available");
  if (!metadata.size) return Fail(conn, "Invalid upload metadata");
  conn.declaredSize = *metadata.size;

  if (!conn.writer.Open(paths.folder, conn.fileName, conn.declaredSize, paths.root)) {
    return Fail(conn, conn.writer.Error());
  }
  conn.failed = false;
  if (transfers_) {
    conn.transferId = transfers_->Begin(TransferDirection::Upload, conn.clientAddress, conn.fileName,
                                        static_cast<std::uint64_t>(conn.declaredSize));
  }
  conn.lastDataAt = std::chrono::steady_clock::now();
  Report(UploadEventKind::Started, conn, {});
  return Accepted(conn, 0);
}

// Written straight from the received message with one append; the reply goes out only once the
// bytes are in the file, so the browser's pace follows the disk.
std::string UploadManager::StoreData(UploadConnection& conn, std::string_view data) {
  if (!conn.DestinationWritable()) return Fail(conn, "The share is no longer writable");
  UploadFileWriter& writer = conn.writer;
  if (!writer.HasTemporaryFile() || data.size() > kMaxUploadDataBytes ||
      data.size() > writer.ExpectedBytes() - writer.WrittenBytes()) {
    writer.AbortWithError("Unexpected upload data");
    return Fail(conn, writer.Error());
  }
  if (!writer.Append(data)) {
    writer.AbortWithError("Could not write all upload data");
    return Fail(conn, writer.Error());
  }
  conn.lastDataAt = std::chrono::steady_clock::now();
  return Accepted(conn, writer.WrittenBytes());
}

std::string UploadManager::Accepted(UploadConnection& conn, std::uint64_t total) {
  if (CheckCancelled(conn)) return std::string(kCancelledReply);
  return std::to_string(total);
}

// ---- shared steps -------------------------------------------------------------------------

void UploadManager::Report(UploadEventKind kind, UploadConnection& conn, std::string_view message) {
  try {
    if (transfers_ && kind != UploadEventKind::Started) transfers_->Remove(conn.transferId.load());
  } catch (...) {
  }
  try {
    if (onEvent_) onEvent_(conn.MakeEvent(kind, message));
  } catch (...) {
  }
}

bool UploadManager::CheckCancelled(UploadConnection& conn) {
  const std::uint64_t id = conn.transferId.load();
  if (!transfers_ || id == 0 || conn.writer.Finished() || conn.failed) return false;
  if (transfers_->UpdateProgress(id, conn.writer.WrittenBytes())) return false;
  EndUpload(conn, UploadEventKind::Failed, kCancelledByHost, AfterEnd::Closed);
  return true;
}

std::string UploadManager::Fail(UploadConnection& conn, std::string_view message) {
  EndUpload(conn, UploadEventKind::Failed, message, AfterEnd::StaysOpen);
  std::string reply(kErrorPrefix);
  reply += message;
  return reply;
}

// The one ending of an upload other than its completion. An end is reported once: a completed
// upload already had its final report, so a message after it is refused without logging a
// failure for a file that was saved; an interruption is reported only for an upload that was
// accepted. The report removes the registry row, and the temporary file goes in every case.
void UploadManager::EndUpload(UploadConnection& conn, UploadEventKind kind, std::string_view message, AfterEnd after) {
  if (after == AfterEnd::Closed) conn.closed = true;
  const bool interruption = kind != UploadEventKind::Failed;
  if (!conn.EndReported() && (!interruption || conn.writer.Opened())) {
    Report(kind, conn, message);
    conn.failed = true;
  }
  conn.writer.Abort();
}

}  // namespace WebAccess
