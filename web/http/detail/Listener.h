// Accepts connections, admits them under the run's connection limits and gives each to the
// worker with the least load when the accept began: the fewest connections, counting the long
// bodies a worker carries for others (the socket is opened on that worker's event loop).
#pragma once

#include "web/http/detail/Worker.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace WebAccess::Http::detail {

// Runs on the acceptor thread only. The workers outlive it.
class Listener {
 public:
  Listener(boost::asio::io_context& context, std::vector<std::unique_ptr<Worker>> const& workers,
           ConnectionLedger& ledger);

  // Throws std::runtime_error whose text names the step and the system's reason.
  void Open(std::string const& address, std::uint16_t port);
  std::uint16_t Port() const;
  void Start();
  void Close();

 private:
  void Accept();
  void OnAccepted(boost::system::error_code ec, boost::asio::ip::tcp::socket socket, Worker& worker);
  void Admit(boost::asio::ip::tcp::socket socket, Worker& worker);
  Worker& LeastBusyWorker() const;

  std::vector<std::unique_ptr<Worker>> const& workers_;
  ConnectionLedger& ledger_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retryTimer_;
  bool closed_ = false;
};

}  // namespace WebAccess::Http::detail
