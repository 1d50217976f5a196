// A small HTTP/1.1 and WebSocket server: one middleware, routes by exact path and method set,
// WebSocket routes, an asynchronous run with a start signal, and Stop.
#pragma once

#include "web/http/Middleware.h"
#include "web/http/Request.h"
#include "web/http/Response.h"
#include "web/http/WebSocket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>

namespace WebAccess::Http {

// What a run has done to protect itself, for diagnostics and tests.
struct ServerCounters {
  // Connections closed because a new one needed room.
  std::uint64_t connectionsEvicted = 0;
  // New connections closed at once because their address already held its share or nothing
  // could make way, and WebSocket upgrades refused for want of descriptors.
  std::uint64_t connectionsRefused = 0;
  // The most replies one WebSocket connection has had waiting to be sent at one time.
  std::size_t largestReplyBacklog = 0;
  // WebSocket message bytes held in memory now and at most at one time (see
  // SetMessageMemoryLimits), and how often a connection had to wait for room to read on.
  std::size_t bufferedMessageBytes = 0;
  std::size_t largestBufferedMessageBytes = 0;
  std::uint64_t readsWaitingForMemory = 0;
  // Requests whose client hung up while a handler was still preparing the answer; their
  // connections were closed then and there.
  std::uint64_t hangUpsBeforeAnswer = 0;
};

// The handler gets its own reference to the response; it may keep it and call End() later from
// any thread. See Response for what happens when it never does.
using Handler = std::function<void(Request const& request, std::shared_ptr<Response> response)>;

// Threads: configure (Set*, Route, WebSocketRoute) from one thread before RunAsync; they throw
// std::logic_error afterwards. One run uses one acceptor thread and Concurrency() - 1 worker
// threads, each with its own event loop; a connection stays on the worker that got it, and
// handlers, hooks and WebSocket callbacks run there. Stop and WaitForServerStart may be called
// from any thread, any number of times; the destructor stops the run and waits for its threads,
// so do not destroy the application from inside one of its own callbacks.
class Application {
 public:
  Application();
  ~Application();
  Application(Application const&) = delete;
  Application& operator=(Application const&) = delete;

  Application& SetMiddleware(std::shared_ptr<Middleware> middleware);
  // 0 picks a free port; BoundPort() tells which once the server has started.
  Application& SetPort(std::uint16_t port);
  Application& SetBindAddress(std::string address);  // default "0.0.0.0"
  // Threads in all: one acceptor plus (threads - 1) workers; at least 2. Default 4.
  Application& SetConcurrency(unsigned threads);
  Application& SetIdleTimeout(std::chrono::milliseconds timeout);  // default kDefaultIdleTimeout
  Application& SetStallLimit(std::chrono::milliseconds limit);     // default kDefaultStallLimit
  // Defaults kDefaultMaxConnections (lowered at start to what the descriptor limit allows) and
  // kDefaultMaxConnectionsPerAddress; each at least 1.
  Application& SetConnectionLimits(std::size_t maxConnections, std::size_t maxConnectionsPerAddress);
  // What WebSocket messages may hold in memory, in all and per client address; defaults
  // kDefaultMaxBufferedMessageBytes and kDefaultMaxBufferedMessageBytesPerAddress; each at least 1.
  Application& SetMessageMemoryLimits(std::size_t totalBytes, std::size_t perAddressBytes);

  // Exact path (no query) and the methods it accepts; HEAD and OPTIONS only when listed.
  Application& Route(std::string path, std::initializer_list<Method> methods, Handler handler);
  Application& WebSocketRoute(std::string path, WebSocketRule rule);

  // Starts the run on its own thread. The future becomes ready when the run is over: every
  // worker thread has ended and every connection has been released. It holds an exception
  // (whose text names the failure) when binding or listening failed. One run per application.
  std::future<void> RunAsync();
  // True once the server listens; false after the timeout or when the run ended without that.
  bool WaitForServerStart(std::chrono::milliseconds timeout);
  std::uint16_t BoundPort() const;
  // Of the current run; all zero before it starts.
  ServerCounters Counters() const;
  // Stops accepting, closes every connection (WebSockets with code 1000) and lets the run end.
  // Does not wait; wait on the future.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace WebAccess::Http
