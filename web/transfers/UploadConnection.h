// The state of one upload WebSocket connection: the writer of its one upload, the folder the
// upload goes to, and what has already been reported about it.
//
// Ownership and threads: shared between the upload manager's map and whichever handler is
// using it at the moment. `lock` is held for the whole handling of one message, a close, a
// host cancel or a stop, and every field below it is read and written only under it, except
// `transferId`, which the host's cancel reads without the lock to find its connection, and
// `lastMessageAt`, which the server's thread stamps as a message arrives, while an earlier one
// may still be written under the lock. When the last reference goes, the writer's destruction
// removes an unfinished temporary file.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "web/share/FileItem.h"
#include "web/transfers/UploadEvent.h"
#include "web/transfers/UploadFileWriter.h"

namespace WebAccess {

struct UploadConnection {
  UploadConnection(std::string address, std::function<void()> close, std::function<void(std::string)> reply)
      : clientAddress(std::move(address)), closeConnection(std::move(close)), sendReply(std::move(reply)) {}
  UploadConnection(const UploadConnection&) = delete;
  UploadConnection& operator=(const UploadConnection&) = delete;

  // When the last message arrived from the client, before it waited for its turn to be handled.
  std::atomic<std::chrono::steady_clock::time_point> lastMessageAt{};

  std::mutex lock;
  UploadFileWriter writer;
  // The folder named by the last metadata that got as far as looking it up; may be empty.
  std::shared_ptr<FileItem> destination;
  const std::string clientAddress;
  // Ends the WebSocket connection itself; may be empty.
  const std::function<void()> closeConnection;
  // Sends one reply text on the connection; may be empty.
  const std::function<void(std::string)> sendReply;
  std::u16string fileName;
  // What the metadata declared; 0 until the destination was resolved.
  std::int64_t declaredSize = 0;
  // Registry id of the running upload; 0 until an upload was accepted.
  std::atomic<std::uint64_t> transferId{0};
  // A failure has been reported; nothing more is reported until an upload is accepted again.
  bool failed = false;
  // Closed, cancelled by the host or stopped: every later message is refused.
  bool closed = false;
  // When the running upload was accepted or last stored data.
  std::chrono::steady_clock::time_point lastDataAt;

  // When the client was last heard of: the later of lastDataAt and lastMessageAt.
  std::chrono::steady_clock::time_point LastHeardAt() const { return std::max(lastDataAt, lastMessageAt.load()); }

  // An accepted upload that has not ended in any way yet.
  bool UploadRunning() const { return writer.Opened() && !writer.Finished() && !failed; }
  // The connection's upload already had its final report: a failure, or its completion.
  bool EndReported() const { return failed || writer.Finished(); }
  // The destination is known and may still be written to.
  bool DestinationWritable() const;
  UploadEvent MakeEvent(UploadEventKind kind, std::string_view message) const;
};

}  // namespace WebAccess
