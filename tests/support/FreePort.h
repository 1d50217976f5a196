// A loopback port nobody listens on right now, for servers started by tests and benchmarks.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <string_view>

namespace TestSupport {

#ifdef _WIN32
using SocketHandle = SOCKET;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;
using SocketLength = int;
// Winsock must be started once per process before the first socket.
inline bool StartSockets() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
inline void CloseSocket(SocketHandle socket) {
  closesocket(socket);
}
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
using SocketLength = socklen_t;
inline bool StartSockets() {
  return true;
}
inline void CloseSocket(SocketHandle socket) {
  ::close(socket);
}
#endif

// Bound on 127.0.0.1 with port 0, then released; 0 when no socket could be had.
inline std::uint16_t FindFreePort() {
  if (!StartSockets()) return 0;
  const SocketHandle probe = ::socket(AF_INET, SOCK_STREAM, 0);
  if (probe == kNoSocket) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SocketLength length = sizeof(address);
  std::uint16_t port = 0;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  CloseSocket(probe);
  return port;
}

// Whether a failed start's message gives a port taken by another socket as its reason. The
// reason is the system's own text: POSIX says "Address already in use", Windows "Only one usage
// of each socket address ..." (WSAEADDRINUSE), and Wine, which has no text for that error, its
// number. Windows answers a bind of a port another socket holds exclusively with WSAEACCES,
// whose text POSIX never uses for a bind ("Permission denied" there).
inline bool SaysThePortIsInUse(std::string_view message) {
  for (std::string_view reason :
       {"Address already in use", "Only one usage of each socket address", "(10048)", "Access denied"}) {
    if (message.find(reason) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace TestSupport
