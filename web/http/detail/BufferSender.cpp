#include "web/http/detail/BufferSender.h"

#include "web/http/Limits.h"
#include "web/http/detail/Shield.h"
#include "web/http/detail/Worker.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

namespace WebAccess::Http::detail {

namespace net = boost::asio;
using boost::system::error_code;

BufferSender::BufferSender(net::ip::tcp::socket& socket, Worker const& worker)
    : socket_(socket), worker_(worker), timer_(socket.get_executor()) {}

bool BufferSender::Send(std::vector<net::const_buffer> buffers, Poll poll, std::shared_ptr<void> owner, Done done) {
  pending_ = std::move(buffers);
  std::erase_if(pending_, [](net::const_buffer const& b) { return b.size() == 0; });
  accepted_ = 0;
  lastProgress_ = std::chrono::steady_clock::now();
  poll_ = std::move(poll);
  owner_ = std::move(owner);
  done_ = std::move(done);
  if (!Attempt()) return false;
  poll_ = nullptr;
  owner_ = nullptr;
  done_ = nullptr;
  return true;
}

void BufferSender::Cancel() noexcept {
  timer_.cancel();
}

bool BufferSender::Attempt() {
  for (;;) {
    if (pending_.empty()) return true;
    if (worker_.Stopping()) return Fail(net::error::operation_aborted);
    if (poll_ && !CallShieldedOr(false, poll_, accepted_)) return Fail(net::error::operation_aborted);

    error_code ec;
    std::size_t const sent = socket_.write_some(pending_, ec);
    if (ec == net::error::would_block || ec == net::error::try_again) {
      if (std::chrono::steady_clock::now() - lastProgress_ >= worker_.Config().settings.stallLimit)
        return Fail(net::error::timed_out);
      WaitWritable();
      return false;
    }
    if (ec) return Fail(ec);
    if (sent == 0) return Fail(net::error::broken_pipe);
    Consume(sent);
    lastProgress_ = std::chrono::steady_clock::now();
  }
}

// Races a wait for writability with a timer; whichever ends first cancels the other, and the
// next attempt starts once both handlers have run, so exactly one attempt follows each wait.
void BufferSender::WaitWritable() {
  auto const stallDeadline = lastProgress_ + worker_.Config().settings.stallLimit;
  auto const retry = std::chrono::steady_clock::now() + kSendRetryInterval;
  timer_.expires_at(poll_ ? std::min(retry, stallDeadline) : stallDeadline);
  waitsPending_ = 2;
  socket_.async_wait(net::socket_base::wait_write, [this, owner = owner_](error_code) {
    timer_.cancel();
    OnWaitEnded();
  });
  timer_.async_wait([this, owner = owner_](error_code) {
    error_code ignored;
    socket_.cancel(ignored);
    OnWaitEnded();
  });
}

void BufferSender::OnWaitEnded() {
  if (--waitsPending_ == 0 && Attempt()) Complete({});
}

bool BufferSender::Fail(error_code ec) {
  Complete(ec);
  return false;
}

void BufferSender::Complete(error_code ec) {
  poll_ = nullptr;
  pending_.clear();
  net::post(socket_.get_executor(), [done = std::move(done_), owner = std::move(owner_), ec] { done(ec); });
  done_ = nullptr;
}

void BufferSender::Consume(std::size_t bytes) {
  accepted_ += bytes;
  auto it = pending_.begin();
  while (bytes > 0 && it != pending_.end()) {
    std::size_t const step = std::min(bytes, it->size());
    *it += step;
    bytes -= step;
    if (it->size() == 0) ++it;
  }
  pending_.erase(pending_.begin(), it);
}

}  // namespace WebAccess::Http::detail
