// The server side of the upload WebSocket: maps each open connection to its UploadConnection,
// answers every message it handles with one reply text, and reports the start and every end of
// an upload to the transfer registry and the upload event callback. One connection carries at
// most one upload: a metadata text message, binary data messages in file order, and a
// completion text message.
//
// Threads: OnOpen, QueueMessage and QueueClose run on the server's threads, several connections at
// once. Each connection's messages, and then its close, are handled (OnText, OnBinary, OnClose)
// one at a time and in arrival order on the manager's own upload threads, its lane: writing a
// file must never hold up an event loop, the connection reads its next message while the last
// one is written, and no other kind of work can delay a write. The map entry owns the lane (and
// each waiting message its turn on it), so it lives while the connection is known or a message
// of it waits. CancelTransfer and StopAll run on the host's thread. A watch thread of the
// manager's own ends uploads that stopped receiving messages (a browser that keeps its
// connection alive but sends nothing would otherwise hold its temporary file for ever).
// Locks, in the only order they nest: a connection's lock, then the registry's (and the share
// model's for a folder lookup). The map lock guards only the map and is never held while any
// other lock is taken. Reports, and so the event callback, run with the connection's lock
// held; the callback must not call back into the manager.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "web/share/ShareModel.h"
#include "web/transfers/TransferActivity.h"
#include "web/transfers/UploadConnection.h"
#include "web/transfers/UploadEvent.h"
#include "web/transfers/UploadMessage.h"
#include "web/work/BackgroundWork.h"

namespace WebAccess {

// The largest data message; the WebSocket route refuses larger ones before they reach us.
inline constexpr std::size_t kMaxUploadDataBytes = 1024 * 1024;
// A running upload that receives no message for this long is ended as interrupted and its
// connection closed.
inline constexpr std::chrono::milliseconds kUploadStallLimit{120'000};
// Threads writing what upload connections receive: two keep one slow write from holding up every
// other upload.
inline constexpr std::size_t kUploadThreads = 2;

class UploadManager {
 public:
  using EventCallback = std::function<void(const UploadEvent&)>;
  // The web framework's own object for one connection, compared by identity. The manager keeps
  // the reference while the connection is mapped, so its address cannot be taken by a newer
  // connection before the older one is forgotten.
  using ConnectionKey = std::shared_ptr<const void>;
  // Sends one reply text on the connection it was given for.
  using ReplySender = std::function<void(std::string)>;

  // A message as the server received it, kept for its turn on the connection's lane.
  struct ReceivedMessage {
    std::string_view data;
    // Keeps data's bytes until the message has been handled.
    std::shared_ptr<const void> owner;
    bool isBinary = false;
  };

  // transfers may be empty (no registry); onEvent may be empty (no reports).
  UploadManager(const ShareModel& shareModel, std::shared_ptr<TransferActivity> transfers, EventCallback onEvent,
                std::size_t uploadThreads = kUploadThreads);
  // Interrupts what still runs, as StopAll does.
  ~UploadManager();
  UploadManager(const UploadManager&) = delete;
  UploadManager& operator=(const UploadManager&) = delete;

  // closeConnection ends the connection itself and sendReply answers on it (either may be
  // empty); they are called without any of the manager's locks held.
  void OnOpen(const ConnectionKey& connection, std::string clientAddress, std::function<void()> closeConnection = {},
              ReplySender sendReply = {});
  // The server's way in: handles the message on the connection's lane, after the messages before
  // it, and sends the reply there. The stall clock counts the message now, as it arrives.
  void QueueMessage(const ConnectionKey& connection, ReceivedMessage message);
  // The connection closed: handled on its lane after the messages that came before.
  void QueueClose(const ConnectionKey& connection);

  // The handling itself, on the calling thread.
  void OnClose(const ConnectionKey& connection);
  // The reply to send on the same connection; nothing for a connection the manager does not
  // know (closed, or sharing stopped). data is the received message, written to the file from
  // where it lies.
  std::optional<std::string> OnText(const ConnectionKey& connection, std::string_view text);
  std::optional<std::string> OnBinary(const ConnectionKey& connection, std::string_view data);

  // The host's cancel, after the registry accepted it: fails the upload with this id at once.
  void CancelTransfer(std::uint64_t id);
  // Forgets every connection and interrupts the uploads in progress; later messages get no reply.
  // Returns once no message is handled any more and the waiting ones are released.
  void StopAll();

  // Replaces kUploadStallLimit (tests use a short one).
  void SetStallLimit(std::chrono::milliseconds limit);

 private:
  using ConnectionPtr = std::shared_ptr<UploadConnection>;
  using Lane = std::shared_ptr<BackgroundWork::Sequence>;
  struct Entry {
    ConnectionKey key;
    ConnectionPtr connection;
    Lane lane;
  };

  Entry FindEntry(const ConnectionKey& key) const;
  ConnectionPtr Find(const ConnectionKey& key) const;
  ConnectionPtr Take(const ConnectionKey& key);
  // Removes the entry of key only while it still holds conn.
  void Forget(const ConnectionKey& key, const UploadConnection& conn);

  void WatchForStalls();
  void EndStalledUploads(std::chrono::milliseconds limit);

  // The steps below run with the connection's lock held.
  std::string HandleText(UploadConnection& conn, std::string_view text);
  std::string Complete(UploadConnection& conn);
  std::string StartUpload(UploadConnection& conn, const UploadTextMessage& metadata);
  std::string OpenWriter(UploadConnection& conn, std::int64_t size);
  std::string StoreData(UploadConnection& conn, std::string_view data);
  std::string Accepted(UploadConnection& conn, std::uint64_t total);
  // A close, a stop or a replaced entry: refuses everything from now on and drops the file.
  void EndConnection(UploadConnection& conn, UploadEventKind interruption);

  // Whether the connection takes further messages once its upload ended.
  enum class AfterEnd { StaysOpen, Closed };
  // Every ending but completion goes through here: reports once, removes the registry row,
  // deletes the temporary file.
  void EndUpload(UploadConnection& conn, UploadEventKind kind, std::string_view message, AfterEnd after);

  void Report(UploadEventKind kind, UploadConnection& conn, std::string_view message);
  // Tells the registry the progress; true when the host cancelled, after failing the upload.
  bool CheckCancelled(UploadConnection& conn);
  // Reports the failure once, drops the file and gives the reply.
  std::string Fail(UploadConnection& conn, std::string_view message);

  const ShareModel& shareModel_;
  const std::shared_ptr<TransferActivity> transfers_;
  const EventCallback onEvent_;
  mutable std::mutex mapLock_;
  std::unordered_map<const void*, Entry> connections_;
  // The threads of every connection's lane; uploads' own, so no other work delays a write.
  BackgroundWork uploadThreads_;

  std::mutex watchLock_;  // guards stallLimit_ and stopWatching_; taken by nobody who holds another lock
  // A plain condition variable and flag rather than std::jthread's stop token: a stop callback
  // that races with request_stop waits on libstdc++'s atomic wait, and with MinGW-w64's GCC 12
  // (no futex) that wait was seen never to return, leaving the destructor joining forever.
  std::condition_variable watchWake_;
  std::chrono::milliseconds stallLimit_ = kUploadStallLimit;
  bool stopWatching_ = false;
  // Last, so that it is started after and stopped before everything it uses.
  std::thread watch_;
};

}  // namespace WebAccess
