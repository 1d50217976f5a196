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

// On POSIX, SO_REUSEADDR lets a restarted run bind again while the last run's connections
// linger in TIME_WAIT. On Windows the same option would let a second program bind a port that
// is listening, so there the port is claimed exclusively instead.
void ClaimThePort(tcp::acceptor& acceptor) {
  error_code ignored;
#ifdef _WIN32
  using ExclusiveAddressUse = net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  acceptor.set_option(ExclusiveAddressUse(true), ignored);
#else
  acceptor.set_option(tcp::acceptor::reuse_address(true), ignored);
#endif
}

}  // namespace

Listener::Listener(net::io_context& context, std::vector<std::unique_ptr<Worker>> const& workers,
                   ConnectionLedger& ledger)
    : workers_(workers), ledger_(ledger), acceptor_(context), retryTimer_(context) {}

void Listener::Open(std::string const& address, std::uint16_t port) {
  error_code ec;
  auto const ip = net::ip::make_address_v4(address, ec);
  if (ec) Fail("Invalid listening address", address, port, ec);
  tcp::endpoint const endpoint(ip, port);
  acceptor_.open(endpoint.protocol(), ec);
  if (ec) Fail("Cannot open a listening socket for", address, port, ec);
  ClaimThePort(acceptor_);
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
  Worker& worker = LeastBusyWorker();
  acceptor_.async_accept(worker.Context(), [this, &worker](error_code ec, tcp::socket socket) {
    OnAccepted(ec, std::move(socket), worker);
  });
}

void Listener::OnAccepted(error_code ec, tcp::socket socket, Worker& worker) {
  if (closed_ || ec == net::error::operation_aborted) return;
  if (ec) {
    retryTimer_.expires_after(kAcceptRetryDelay);
    retryTimer_.async_wait([this](error_code waitEc) {
      if (!waitEc) Accept();
    });
    return;
  }
  Admit(std::move(socket), worker);
  Accept();
}

void Listener::Admit(tcp::socket socket, Worker& worker) {
  error_code ec;
  auto const peer = socket.remote_endpoint(ec);
  if (ec) return;
  std::string address = peer.address().to_string();
  ConnectionLedger::Admission admission = ledger_.Admit(address, worker);
  for (auto const& victim : admission.victims) victim.worker->MakeWay(victim.id, victim.onlyIfUnestablished);
  if (admission.id == 0) {
    socket.close(ec);
    return;
  }
  worker.Adopt(std::move(socket), std::move(address), admission.id);
}

// The lane runs below the others' priority for its bulk; a connection there would wait behind it.
Worker& Listener::LeastBusyWorker() const {
  auto const moreWelcoming = [](auto const& a, auto const& b) {
    if (a->CarriesBulk() != b->CarriesBulk()) return !a->CarriesBulk();
    return a->Load() < b->Load();
  };
  return **std::min_element(workers_.begin(), workers_.end(), moreWelcoming);
}

}  // namespace WebAccess::Http::detail
