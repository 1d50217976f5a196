// One run of the server: the acceptor thread, which binds, starts the workers, accepts until
// told to stop, then waits for the workers and tears them down.
#pragma once

#include "web/http/detail/ConnectionLedger.h"
#include "web/http/detail/Listener.h"
#include "web/http/detail/MessageBudget.h"
#include "web/http/detail/ServerConfig.h"
#include "web/http/detail/Worker.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace WebAccess::Http::detail {

// Ownership and threads: the application owns the run and destroys it only after Join(). The
// acceptor thread owns the listener and the workers. RequestStop(), WaitForStart() and
// BoundPort() may be called from any thread; RequestStop() only posts to the acceptor's event
// loop, which lives as long as the run, so it is safe before, during and after the run.
class ServerRun {
 public:
  explicit ServerRun(std::shared_ptr<ServerConfig const> config);
  ~ServerRun();
  ServerRun(ServerRun const&) = delete;
  ServerRun& operator=(ServerRun const&) = delete;

  std::future<void> Start();
  bool WaitForStart(std::chrono::milliseconds timeout);
  std::uint16_t BoundPort() const noexcept { return port_.load(); }
  ConnectionLedger const& Ledger() const noexcept { return ledger_; }
  MessageBudget const& Messages() const noexcept { return *messageBudget_; }
  void RequestStop();
  void Join();

 private:
  void Run();
  void Serve();
  void StopOnAcceptorThread();
  void StopWorkers();
  void MarkStarted();
  void MarkEnded();

  std::shared_ptr<ServerConfig const> config_;
  // Outlives the workers and their connections, which report to it until they are gone.
  ConnectionLedger ledger_;
  // Shared with every reservation, which may outlive the run.
  std::shared_ptr<MessageBudget> messageBudget_;
  boost::asio::io_context acceptorContext_{1};
  std::vector<std::unique_ptr<Worker>> workers_;
  std::optional<Listener> listener_;
  std::atomic<std::uint16_t> port_{0};
  bool stopHandled_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool ended_ = false;

  std::promise<void> done_;
  std::thread thread_;
};

}  // namespace WebAccess::Http::detail
