// Holds a port taken by listening on 127.0.0.1, so that a server asked to start on that port
// cannot bind it. The kernel picks the port, so no other test can be holding it.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "tests/support/FreePort.h"

namespace TestSupport {

class PortBlocker {
 public:
  PortBlocker() {
    if (!StartSockets()) throw std::runtime_error("sockets are not available");
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ == kNoSocket) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SocketLength length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket_, 1) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      CloseSocket(socket_);
      throw std::runtime_error("cannot hold a port on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~PortBlocker() { CloseSocket(socket_); }
  PortBlocker(const PortBlocker&) = delete;
  PortBlocker& operator=(const PortBlocker&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  SocketHandle socket_ = kNoSocket;
  std::uint16_t port_ = 0;
};

}  // namespace TestSupport
