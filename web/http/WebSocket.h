// A WebSocket route: admission, open, message and close callbacks, and the connection handle
// those callbacks receive.
#pragma once

#include "web/http/Limits.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace WebAccess::Http {

class Request;
class Response;

inline constexpr std::uint16_t kCloseNormal = 1000;
// The connection ended without a close frame (reset, timeout, end of stream).
inline constexpr std::uint16_t kCloseAbnormal = 1006;
inline constexpr std::uint16_t kCloseMessageTooBig = 1009;

// The bytes of one received message, kept beyond its callback (see KeepMessage). Any thread may
// hold and release it.
class KeptMessage {
 public:
  virtual ~KeptMessage() = default;
  virtual std::string_view Data() const noexcept = 0;
};

// Handle of one open WebSocket connection. Any thread may call it at any time, also after the
// connection or the whole server has ended (the calls then do nothing). The framework passes the
// same handle object to every callback of one connection, so its address identifies the
// connection. The handle does not keep the connection open.
class WebSocketConnection {
 public:
  virtual ~WebSocketConnection() = default;

  // Queues one text message; messages go out in the order of the calls (per calling thread).
  virtual void SendText(std::string text) = 0;
  // Starts the closing handshake after the messages already queued.
  virtual void Close(std::uint16_t code = kCloseNormal) = 0;
  // Only from within onMessage: keeps the message's bytes, without a copy, for as long as the
  // result is held, so that another thread may handle it. The connection reads on into another
  // buffer, but not while kMaxKeptMessages of its messages are held. A kept message counts
  // against the run's message memory (Application::SetMessageMemoryLimits) until it is
  // released. Null elsewhere.
  virtual std::shared_ptr<KeptMessage const> KeepMessage() = 0;
  // Peer IPv4 address in dotted form.
  virtual std::string const& RemoteAddress() const noexcept = 0;
};

using WebSocketHandle = std::shared_ptr<WebSocketConnection>;

// All callbacks run on the connection's worker thread; exceptions they throw are dropped.
struct WebSocketRule {
  // Larger messages close the connection with code 1009; the close callback still runs. A
  // message sent in several frames takes room for this much of the run's message memory while
  // it arrives (its length is not known before its last frame), one sent whole only its own.
  std::uint64_t maxMessageBytes = kDefaultMaxMessageBytes;
  // A connection that sends nothing for this long is closed with code 1006; the close callback
  // runs as for any other ending.
  std::chrono::milliseconds idleTimeout = kDefaultWebSocketIdleTimeout;
  // Runs after the middleware's before hook let the upgrade through. Setting refusal (and
  // filling it) answers with its status, headers and body instead of upgrading, after the
  // middleware's after hook like any answer; the connection is then closed.
  std::function<void(Request const& request, std::optional<Response>& refusal)> onAccept;
  std::function<void(WebSocketHandle const& connection)> onOpen;
  // Exactly once per opened connection: client close, error, server Stop or too large a message.
  std::function<void(WebSocketHandle const& connection, std::string_view reason, std::uint16_t code)> onClose;
  // data points into the receive buffer and is valid only during the call, unless the callback
  // keeps the message (WebSocketConnection::KeepMessage).
  std::function<void(WebSocketHandle const& connection, std::string_view data, bool isBinary)> onMessage;
};

}  // namespace WebAccess::Http
