/*
 * Closes a descriptor that no event loop owns, and moves descriptors between Asio sockets: Loosen
 * takes one out of its socket, and Adopt puts one into a closed socket and makes it non-blocking.
 */
#include "web/http/detail/LooseSocket.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace WebAccess::Http::detail {

using boost::system::error_code;
using tcp = boost::asio::ip::tcp;

LooseSocket::~LooseSocket() {
  if (!Holds()) return;
#ifdef _WIN32
  ::closesocket(handle_);
#else
  ::close(handle_);
#endif
}

LooseSocket Loosen(tcp::socket& socket) {
  error_code ec;
  LooseSocket::Handle const handle = socket.release(ec);
  return ec ? LooseSocket() : LooseSocket(handle);
}

bool Adopt(tcp::socket& socket, LooseSocket loose) {
  if (!loose.Holds()) return false;
  auto const handle = loose.Release();
  error_code ec;
  // The server listens on IPv4 only.
  socket.assign(tcp::v4(), tcp::socket::native_handle_type(handle), ec);
  if (ec) {
    // Wrapping the handle again lets its destructor close the descriptor that assign did not take,
    // so a failed adoption still ends the connection.
    LooseSocket const unadopted(handle);
    return false;
  }
  socket.non_blocking(true, ec);
  if (!ec) return true;
  socket.close(ec);
  return false;
}

}  // namespace WebAccess::Http::detail
