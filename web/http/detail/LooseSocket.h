// A connected socket's descriptor while it belongs to no event loop: between one worker letting
// it go and another taking it. Whoever drops it unadopted closes the connection.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <utility>

namespace WebAccess::Http::detail {

// On Windows a socket stays tied to the completion port of the event loop it first used (undoing
// that needs Windows 8.1), so there every connection stays on the worker that accepted it.
inline constexpr bool kSocketsMoveBetweenLoops =
#ifdef _WIN32
    false;
#else
    true;
#endif

class LooseSocket {
 public:
  // The system's own descriptor (an event loop may wrap it in more).
  using Handle = boost::asio::detail::socket_type;

  LooseSocket() = default;
  explicit LooseSocket(Handle handle) noexcept : handle_(handle) {}
  LooseSocket(LooseSocket&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  LooseSocket& operator=(LooseSocket&&) = delete;
  LooseSocket(LooseSocket const&) = delete;
  ~LooseSocket();

  bool Holds() const noexcept { return handle_ != kNone; }
  // For the event loop that adopts it; this object no longer closes it.
  Handle Release() noexcept { return std::exchange(handle_, kNone); }

 private:
  // -1 on POSIX, INVALID_SOCKET on Windows.
  static constexpr Handle kNone = static_cast<Handle>(-1);
  Handle handle_ = kNone;
};

// Lets the socket's descriptor go from its event loop; nothing may be pending on it. Empty where
// the system cannot (Windows before 8.1): the socket then stays as it was.
LooseSocket Loosen(boost::asio::ip::tcp::socket& socket);
// Takes the descriptor into the closed `socket`'s event loop, non-blocking as every socket of
// the server; false when it could not, and the descriptor is then closed.
bool Adopt(boost::asio::ip::tcp::socket& socket, LooseSocket loose);

}  // namespace WebAccess::Http::detail
