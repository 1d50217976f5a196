// One worker thread with its own event loop, and the registry of the connections it serves.
#pragma once

#include "web/http/detail/ServerConfig.h"
#include "web/http/detail/WorkerGate.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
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

// Counts one live connection of a worker and lists it for Stop(); moves from the HTTP connection
// to its WebSocket session on upgrade. Lives and dies on the worker's thread (or, after the
// worker's thread has ended, on the thread that tears the worker down).
class ConnectionSlot {
 public:
  explicit ConnectionSlot(Worker& worker);
  ~ConnectionSlot();
  ConnectionSlot(ConnectionSlot&& other) noexcept;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ConnectionSlot(ConnectionSlot const&) = delete;

  void Bind(std::weak_ptr<Closable> connection);

 private:
  Worker* worker_;
  std::uint64_t id_;
};

// Ownership and threads: the run owns its workers. LiveConnections(), Adopt() and RequestStop()
// are called from the acceptor thread; everything else only from the worker's own thread. The
// connections own themselves through the handlers pending in the event loop and reach the
// worker by reference, which is safe because the event loop (and with it every pending handler)
// is destroyed before the rest of the worker.
class Worker {
 public:
  explicit Worker(ServerConfig const& config);
  ~Worker();
  Worker(Worker const&) = delete;
  Worker& operator=(Worker const&) = delete;

  void StartThread();
  void Join();
  // After Join(): later posts through the gate are dropped.
  void CloseGate() { gate_->Close(); }

  std::size_t LiveConnections() const noexcept { return live_.load(std::memory_order_relaxed); }
  // Takes over an accepted socket; the connection starts on the worker's thread.
  void Adopt(boost::asio::ip::tcp::socket socket);
  // Closes every connection and lets the event loop run out of work.
  void RequestStop();

  bool Stopping() const noexcept { return stopping_; }
  ServerConfig const& Config() const noexcept { return config_; }
  boost::asio::io_context& Context() noexcept { return context_; }
  std::shared_ptr<WorkerGate> const& Gate() const noexcept { return gate_; }

 private:
  friend class ConnectionSlot;

  void CloseAll();

  ServerConfig const& config_;
  std::atomic<std::size_t> live_{0};
  std::unordered_map<std::uint64_t, std::weak_ptr<Closable>> connections_;
  std::uint64_t nextConnectionId_ = 1;
  bool stopping_ = false;
  std::thread thread_;
  boost::asio::io_context context_{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  std::shared_ptr<WorkerGate> gate_;
};

}  // namespace WebAccess::Http::detail
