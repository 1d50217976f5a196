// A synchronous WebSocket client for tests, talking to 127.0.0.1 only; every call has a deadline.
#pragma once

#include "web/http/HeaderList.h"
#include "web/http/testing/HttpTestClient.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WebAccess::Http::Testing {

struct WebSocketUpgrade {
  bool upgraded = false;
  // The server's answer: 101 on success, the refusal's status otherwise; 0 when none arrived.
  int status = 0;
  HeaderList headers;
  std::string body;
  std::string error;
};

struct WebSocketMessage {
  std::string data;
  bool binary = false;
};

// Not thread-safe. A read that times out stays pending, so a later read still gets that
// message; only a failed connect, send or close gives the connection up.
class WebSocketTestClient {
 public:
  WebSocketTestClient();
  ~WebSocketTestClient();
  WebSocketTestClient(WebSocketTestClient const&) = delete;
  WebSocketTestClient& operator=(WebSocketTestClient const&) = delete;

  // Browsers send each message as one frame; by default this client splits every message into
  // 4 KiB fragments. Applies to the next Connect.
  void SendWholeFrames(bool whole = true) noexcept;
  // A client masks what it sends; by default it masks and writes 4 KiB at a time, one system
  // call each. Load generators use larger pieces, as browsers do, so that their own calls do
  // not set the pace they measure. Applies to the next Connect.
  void SendInPiecesOf(std::size_t bytes) noexcept;

  WebSocketUpgrade Connect(std::uint16_t port, std::string path, std::vector<HeaderField> headers = {},
                           std::chrono::milliseconds timeout = kDefaultTimeout);
  bool IsOpen() const noexcept;

  bool SendText(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
  bool SendBinary(std::string_view data, std::chrono::milliseconds timeout = kDefaultTimeout);

  // The next data message; nothing on timeout or when the connection ended.
  std::optional<WebSocketMessage> Read(std::chrono::milliseconds timeout = kDefaultTimeout);
  // The next data message when it is text.
  std::optional<std::string> ReadText(std::chrono::milliseconds timeout = kDefaultTimeout);
  // Drops data messages until the server's close frame; its code, or 1006 when the connection
  // ended without one; nothing on timeout.
  std::optional<std::uint16_t> ReadClose(std::chrono::milliseconds timeout = kDefaultTimeout);

  // True when the pong for a ping came back (reads nothing else meanwhile).
  bool Ping(std::chrono::milliseconds timeout = kDefaultTimeout);
  // Closing handshake from our side; true when the server answered it.
  bool Close(std::uint16_t code = 1000, std::chrono::milliseconds timeout = kDefaultTimeout);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace WebAccess::Http::Testing
