// One worker thread with its own event loop, and the registry of the connections it serves.
//
// Known limit: handlers run here, and with them the file reads of downloads and previews and
// the scans of small folders. They are short, but they block: a slow or stalled disk stalls every
// connection of the worker that waits on it, while the other workers go on. (The server moves
// what takes long, large listings and upload writes, onto threads of its own. Long file bodies
// and WebSockets go to one worker, the lane, so that short requests on the others do not wait
// behind them.)
#pragma once

#include "web/http/detail/CarriedStream.h"
#include "web/http/detail/ConnectionLedger.h"
#include "web/http/detail/LooseSocket.h"
#include "web/http/detail/MessageBudget.h"
#include "web/http/detail/ServerConfig.h"
#include "web/http/detail/Wire.h"
#include "web/http/detail/WorkerGate.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace WebAccess::Http::detail {

// A connection that Stop() must be able to close.
class Closable {
 public:
  virtual ~Closable() = default;
  virtual void CloseForStop() = 0;
};

class Worker;

// Counts one live connection of a worker, lists it for Stop() and for making way, and holds its
// entry in the run's ledger; moves from the HTTP connection to its WebSocket session on upgrade.
// Lives and dies on the worker's thread (or, after the worker's thread has ended, on the thread
// that tears the worker down).
class ConnectionSlot {
 public:
  ConnectionSlot(Worker& worker, std::uint64_t id, bool established = false);
  ~ConnectionSlot();
  ConnectionSlot(ConnectionSlot&& other) noexcept;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ConnectionSlot(ConnectionSlot const&) = delete;

  void Bind(std::weak_ptr<Closable> connection);
  // From the first request that passed the before hook (the sign-in) on, the connection is
  // among the last to make way for new ones.
  void MarkEstablished();
  // Counts `more` descriptors against the run's budget (becoming a WebSocket); false when
  // the budget cannot take them.
  bool Grow(std::size_t more);
  // A request on it was answered by the before hook.
  void MarkRefused();
  // On this slot's worker's thread: the slot of the same connection on `worker`, which is to
  // Bind() it on its own thread. Stop() and making way reach the connection there from now on.
  ConnectionSlot MoveTo(Worker& worker);

 private:
  Worker* worker_;
  std::uint64_t id_;
  bool established_ = false;
};

// Ownership and threads: the run owns its workers. Load(), Adopt() and RequestStop() are called
// from the acceptor thread, Carry() from the other workers' threads; everything else only from
// the worker's own thread. The
// connections own themselves through the handlers pending in the event loop and reach the
// worker by reference, which is safe because the event loop (and with it every pending handler)
// is destroyed before the rest of the worker.
class Worker {
 public:
  Worker(ServerConfig const& config, ConnectionLedger& ledger, MessageBudget& messageBudget);
  ~Worker();
  Worker(Worker const&) = delete;
  Worker& operator=(Worker const&) = delete;

  void StartThread();
  void Join();
  // After Join(): later posts through the gate are dropped.
  void CloseGate() { gate_->Close(); }

  std::size_t LiveConnections() const noexcept { return live_.load(std::memory_order_relaxed); }
  // What new connections weigh against: the connections it serves, less those whose body a lane
  // carries, and the bodies it carries for other workers.
  std::size_t Load() const noexcept {
    // Read apart from each other, the two counts may disagree for a moment.
    std::size_t const live = LiveConnections();
    std::size_t const away = carriedAway_.load(std::memory_order_relaxed);
    return (live > away ? live - away : 0) + carried_.load(std::memory_order_relaxed);
  }
  // Takes over a socket accepted on this worker's event loop and admitted under ledgerId; the
  // connection starts on the worker's thread.
  void Adopt(boost::asio::ip::tcp::socket socket, std::string remoteAddress, std::uint64_t ledgerId);
  // Closes the connection, unless it was chosen as not yet established and has become so since.
  void MakeWay(std::uint64_t ledgerId, bool onlyIfUnestablished);
  // Closes every connection and lets the event loop run out of work.
  void RequestStop();

  // The worker that carries this worker's long file bodies and WebSockets; none for the lane
  // itself. Set before the threads start.
  void SetLane(Worker* lane) noexcept { lane_ = lane; }
  Worker* Lane() const noexcept { return lane_; }
  // The lane itself: its thread runs below the others' priority, so that on busy processors
  // the short requests on the others come first. Set before the threads start.
  void CarryBulk() noexcept { carriesBulk_ = true; }
  bool CarriesBulk() const noexcept { return carriesBulk_; }
  // On this worker's thread, around a body of its own that a lane carries.
  void NoteBodyCarriedAway() noexcept { carriedAway_.fetch_add(1, std::memory_order_relaxed); }
  void NoteBodyBack() noexcept { carriedAway_.fetch_sub(1, std::memory_order_relaxed); }
  // Takes over the rest of a body from another worker (see CarriedStream): from byte `sent` on,
  // on `socket`; handBack gets the outcome and the socket on this worker's thread. When this
  // worker no longer runs, the socket closes and handBack hears of the failure at once.
  void Carry(LooseSocket socket, StreamCallbacks callbacks, std::uint64_t sent, CarriedStream::HandBack handBack);
  // Kept by each CarriedStream of this worker for its lifetime.
  void NoteCarriedStreamStarted() noexcept { carried_.fetch_add(1, std::memory_order_relaxed); }
  void NoteCarriedStreamEnded() noexcept { carried_.fetch_sub(1, std::memory_order_relaxed); }
  // Takes over a connection that has just become a WebSocket on another worker: the session
  // starts here (its handshake answer still to be sent). When this worker no longer runs, the
  // connection closes.
  void AdoptWebSocket(LooseSocket socket, WebSocketRule const& rule, std::shared_ptr<Request const> request,
                      ConnectionSlot slot, BeastRequest upgrade);

  bool Stopping() const noexcept { return stopping_; }
  ServerConfig const& Config() const noexcept { return config_; }
  ConnectionLedger& Ledger() const noexcept { return ledger_; }
  MessageBudget& Messages() const noexcept { return messageBudget_; }
  boost::asio::io_context& Context() noexcept { return context_; }
  std::shared_ptr<WorkerGate> const& Gate() const noexcept { return gate_; }

 private:
  friend class ConnectionSlot;

  void CloseAll();

  struct Listed {
    std::weak_ptr<Closable> connection;
    bool established = false;
  };

  ServerConfig const& config_;
  ConnectionLedger& ledger_;
  MessageBudget& messageBudget_;
  std::atomic<std::size_t> live_{0};
  std::atomic<std::size_t> carried_{0};
  std::atomic<std::size_t> carriedAway_{0};
  Worker* lane_ = nullptr;
  bool carriesBulk_ = false;
  std::unordered_map<std::uint64_t, Listed> connections_;
  bool stopping_ = false;
  std::thread thread_;
  boost::asio::io_context context_{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  std::shared_ptr<WorkerGate> gate_;
};

}  // namespace WebAccess::Http::detail
