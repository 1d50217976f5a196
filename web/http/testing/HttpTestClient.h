// A synchronous HTTP/1.1 client for tests, talking to 127.0.0.1 only. Every call has a deadline,
// so a test whose server misbehaves fails instead of hanging.
#pragma once

#include "web/http/HeaderList.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace WebAccess::Http::Testing {

#ifdef _WIN32
// The Windows tests run under Wine, whose sockets go through its server process and are many
// times slower than the kernel's; the deadline is a limit, not an expectation.
inline constexpr std::chrono::milliseconds kDefaultTimeout{60000};
#else
inline constexpr std::chrono::milliseconds kDefaultTimeout{10000};
#endif

struct HttpReply {
  // 0 when no complete reply arrived; error then says why.
  int status = 0;
  HeaderList headers;
  std::string body;
  std::string error;

  std::string_view Header(std::string_view name) const noexcept { return headers.Get(name); }
  bool HasHeader(std::string_view name) const noexcept { return headers.Has(name); }
};

// One connection, kept open across requests until either side closes it. Not thread-safe.
class HttpTestClient {
 public:
  // Connects at once; IsConnected() tells whether that worked. A receive buffer size given
  // here is set before connecting, so a client that stops reading soon blocks the server. A
  // loopback address other than 127.0.0.1 to connect from makes the server see another client.
  explicit HttpTestClient(std::uint16_t port, int receiveBufferBytes = 0,
                          std::chrono::milliseconds timeout = kDefaultTimeout, std::string const& fromAddress = {});
  ~HttpTestClient();
  HttpTestClient(HttpTestClient const&) = delete;
  HttpTestClient& operator=(HttpTestClient const&) = delete;

  // One request on a fresh connection, closed afterwards.
  static HttpReply Get(std::uint16_t port, std::string target, std::vector<HeaderField> headers = {},
                       std::chrono::milliseconds timeout = kDefaultTimeout);
  static HttpReply Fetch(std::uint16_t port, std::string method, std::string target,
                         std::vector<HeaderField> headers = {}, std::chrono::milliseconds timeout = kDefaultTimeout);

  bool IsConnected() const noexcept;

  // Reads replies in pieces of up to this many bytes (by default the first read of each reply
  // asks for 512 bytes and later ones for little more, so a page of a few kilobytes costs the
  // client a dozen reads). For load generators, whose own system calls would otherwise count
  // against the server they measure.
  void ReadInPiecesOf(std::size_t bytes);

  // Sends a request (with "Host: 127.0.0.1:port" unless headers name a Host) and reads the reply.
  HttpReply Request(std::string method, std::string target, std::vector<HeaderField> headers = {},
                    std::string body = {}, std::chrono::milliseconds timeout = kDefaultTimeout);
  HttpReply Get(std::string target, std::vector<HeaderField> headers = {},
                std::chrono::milliseconds timeout = kDefaultTimeout);

  // Sends a request as Request() does, without reading the reply (pair with ReadReplyHead).
  bool SendRequest(std::string method, std::string target, std::vector<HeaderField> headers = {}, std::string body = {},
                   std::chrono::milliseconds timeout = kDefaultTimeout);
  // Raw bytes, exactly as given.
  bool SendRaw(std::string_view bytes, std::chrono::milliseconds timeout = kDefaultTimeout);
  // As many of the bytes as the connection takes within the timeout; how many that was.
  std::size_t SendSome(std::string_view bytes, std::chrono::milliseconds timeout);
  // One whole reply; bodyless when the last request sent through Request() was HEAD.
  HttpReply ReadReply(std::chrono::milliseconds timeout = kDefaultTimeout);
  // Status line and headers only; the body stays unread for ReadBody.
  HttpReply ReadReplyHead(std::chrono::milliseconds timeout = kDefaultTimeout);
  // Up to maxBytes raw bytes (fewer only when the server closed or the timeout passed).
  std::string ReadBody(std::size_t maxBytes, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Everything until the server closes, or until the timeout.
  std::string ReadToEnd(std::chrono::milliseconds timeout = kDefaultTimeout);
  // True when the server ends the connection (end of stream or reset) within the timeout; bytes
  // arriving meanwhile are read and dropped.
  bool WaitForServerClose(std::chrono::milliseconds timeout = kDefaultTimeout);
  // True once a read has seen the server's end of the connection.
  bool ServerClosed() const noexcept;

  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace WebAccess::Http::Testing
