// What one run of the server is configured with: settings, routes and the middleware. Built
// before the run starts and only read while it runs, so every thread reads it without a lock.
#pragma once

#include "web/http/Application.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace WebAccess::Http::detail {

struct ServerSettings {
  std::string bindAddress = "0.0.0.0";
  std::uint16_t port = 0;
  unsigned concurrency = 4;
  std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout;
  std::chrono::milliseconds stallLimit = kDefaultStallLimit;
  std::size_t maxConnections = kDefaultMaxConnections;
  std::size_t maxConnectionsPerAddress = kDefaultMaxConnectionsPerAddress;
  std::size_t maxBufferedMessageBytes = kDefaultMaxBufferedMessageBytes;
  std::size_t maxBufferedMessageBytesPerAddress = kDefaultMaxBufferedMessageBytesPerAddress;
};

class RouteTable {
 public:
  enum class Outcome { Handler, WebSocket, NotFound, MethodNotAllowed };

  struct Match {
    Outcome outcome = Outcome::NotFound;
    Handler const* handler = nullptr;
    WebSocketRule const* rule = nullptr;
    // For MethodNotAllowed: what the path does accept.
    std::vector<Method> const* allowed = nullptr;
  };

  // Both throw std::logic_error for a path registered twice.
  void Add(std::string path, std::vector<Method> methods, Handler handler);
  void AddWebSocket(std::string path, WebSocketRule rule);

  // A WebSocket route accepts GET only.
  Match Find(std::string_view path, Method method) const;

 private:
  struct Entry {
    std::string path;
    std::vector<Method> methods;
    Handler handler;
    std::unique_ptr<WebSocketRule> rule;
  };

  void Insert(Entry entry);

  std::vector<Entry> entries_;
};

struct ServerConfig {
  ServerSettings settings;
  RouteTable routes;
  std::shared_ptr<Middleware> middleware;
};

}  // namespace WebAccess::Http::detail
