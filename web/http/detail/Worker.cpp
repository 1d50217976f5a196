#include "web/http/detail/Worker.h"

#include "web/http/detail/HttpConnection.h"

#include <boost/asio/post.hpp>

#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace WebAccess::Http::detail {

namespace net = boost::asio;
using tcp = net::ip::tcp;

ConnectionSlot::ConnectionSlot(Worker& worker) : worker_(&worker), id_(worker.nextConnectionId_++) {}

ConnectionSlot::ConnectionSlot(ConnectionSlot&& other) noexcept
    : worker_(std::exchange(other.worker_, nullptr)), id_(other.id_) {}

ConnectionSlot::~ConnectionSlot() {
  if (!worker_) return;
  worker_->connections_.erase(id_);
  worker_->live_.fetch_sub(1, std::memory_order_relaxed);
}

void ConnectionSlot::Bind(std::weak_ptr<Closable> connection) {
  worker_->connections_[id_] = std::move(connection);
}

Worker::Worker(ServerConfig const& config)
    : config_(config), guard_(net::make_work_guard(context_)), gate_(std::make_shared<WorkerGate>(context_)) {}

Worker::~Worker() {
  gate_->Close();
}

void Worker::StartThread() {
  thread_ = std::thread([this] {
    // Handlers catch what they call; this only keeps a stray exception from ending the process.
    for (;;) {
      try {
        context_.run();
        return;
      } catch (...) {
      }
    }
  });
}

void Worker::Join() {
  if (thread_.joinable()) thread_.join();
}

void Worker::Adopt(tcp::socket socket) {
  live_.fetch_add(1, std::memory_order_relaxed);
#ifdef _WIN32
  // Accepted into this worker's event loop already (see Listener::Accept).
  tcp::socket own = std::move(socket);
#else
  boost::system::error_code ec;
  auto const native = socket.release(ec);
  if (ec) {
    live_.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  tcp::socket own(context_);
  own.assign(tcp::v4(), native, ec);
  if (ec) {
    ::close(native);
    live_.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
#endif
  net::post(context_, [this, own = std::move(own)]() mutable {
    auto connection = std::make_shared<HttpConnection>(std::move(own), *this, ConnectionSlot(*this));
    connection->Start();
  });
}

void Worker::RequestStop() {
  net::post(context_, [this] {
    stopping_ = true;
    CloseAll();
    guard_.reset();
  });
}

void Worker::CloseAll() {
  std::vector<std::weak_ptr<Closable>> open;
  open.reserve(connections_.size());
  for (auto const& [id, connection] : connections_) open.push_back(connection);
  for (auto const& weak : open) {
    if (auto connection = weak.lock()) connection->CloseForStop();
  }
}

}  // namespace WebAccess::Http::detail
