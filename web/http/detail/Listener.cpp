#include "web/http/detail/Listener.h"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <stdexcept>

namespace WebAccess::Http::detail {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// Accept failures such as running out of descriptors repeat at once; pausing keeps the acceptor
// thread from spinning on them.
constexpr std::chrono::milliseconds kAcceptRetryDelay{50};

[[noreturn]] void Fail(std::string const& what, std::string const& address, std::uint16_t port, error_code ec) {
  throw std::runtime_error(what + " " + address + ":" + std::to_string(port) + ": " + ec.message());
}

}  // namespace

Listener::Listener(net::io_context& context, std::vector<std::unique_ptr<Worker>> const& workers)
    : workers_(workers), acceptor_(context), retryTimer_(context) {}

void Listener::Open(std::string const& address, std::uint16_t port) {
  error_code ec;
  auto const ip = net::ip::make_address_v4(address, ec);
  if (ec) Fail("Invalid listening address", address, port, ec);
  tcp::endpoint const endpoint(ip, port);
  acceptor_.open(endpoint.protocol(), ec);
  if (ec) Fail("Cannot open a listening socket for", address, port, ec);
#ifndef _WIN32
  // Windows' address reuse would let the server bind a port another program listens on; there
  // the default already refuses a taken port and lets a port in TIME_WAIT be bound again.
  acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  acceptor_.bind(endpoint, ec);
  if (ec) Fail("Cannot bind to", address, port, ec);
  acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) Fail("Cannot listen on", address, port, ec);
}

std::uint16_t Listener::Port() const {
  error_code ec;
  return acceptor_.local_endpoint(ec).port();
}

void Listener::Start() {
  Accept();
}

void Listener::Close() {
  closed_ = true;
  error_code ignored;
  acceptor_.close(ignored);
  retryTimer_.cancel();
}

void Listener::Accept() {
  if (closed_) return;
#ifdef _WIN32
  // A Windows socket stays with the completion port it was first used on, so it is accepted
  // straight into the event loop of the worker that will serve it, chosen as the accept starts.
  Worker& target = LeastBusyWorker();
  acceptor_.async_accept(target.Context(), [this, &target](error_code ec, tcp::socket socket) {
    OnAccepted(ec, std::move(socket), target);
  });
#else
  acceptor_.async_accept(
      [this](error_code ec, tcp::socket socket) { OnAccepted(ec, std::move(socket), LeastBusyWorker()); });
#endif
}

void Listener::OnAccepted(error_code ec, tcp::socket socket, Worker& target) {
  if (closed_ || ec == net::error::operation_aborted) return;
  if (ec) {
    retryTimer_.expires_after(kAcceptRetryDelay);
    retryTimer_.async_wait([this](error_code waitEc) {
      if (!waitEc) Accept();
    });
    return;
  }
  target.Adopt(std::move(socket));
  Accept();
}

Worker& Listener::LeastBusyWorker() const {
  auto const least = std::min_element(workers_.begin(), workers_.end(), [](auto const& a, auto const& b) {
    return a->LiveConnections() < b->LiveConnections();
  });
  return **least;
}

}  // namespace WebAccess::Http::detail
