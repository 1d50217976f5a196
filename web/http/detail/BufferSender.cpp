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

bool BufferSender::Send(std::span<net::const_buffer const> buffers, Poll poll, std::shared_ptr<void> owner, Done done) {
  pending_.clear();
  for (net::const_buffer const& buffer : buffers)
    if (buffer.size() > 0) pending_.push_back(buffer);
  file_ = nullptr;
  fileLeft_ = 0;
  return Start(std::move(poll), std::move(owner), std::move(done));
}

bool BufferSender::SendFromFile(Platform::File const& file, std::uint64_t offset, std::size_t length, Poll poll,
                                std::shared_ptr<void> owner, Done done) {
  pending_.clear();
  file_ = &file;
  fileOffset_ = offset;
  fileLeft_ = length;
  return Start(std::move(poll), std::move(owner), std::move(done));
}

bool BufferSender::Start(Poll poll, std::shared_ptr<void> owner, Done done) {
  accepted_ = 0;
  progressSinceClock_ = true;
  poll_ = std::move(poll);
  owner_ = std::move(owner);
  done_ = std::move(done);
  if (!Attempt()) return false;
  poll_ = nullptr;
  owner_ = nullptr;
  done_ = nullptr;
  file_ = nullptr;
  return true;
}

// Linux sends the held bytes the moment TCP_NODELAY is set again (tcp(7)). Other systems do
// not promise that, and a body's last bytes could then wait for the client's delayed ACK.
void BufferSender::CoalesceWrites([[maybe_unused]] bool on) {
#ifdef __linux__
  error_code ignored;
  socket_.set_option(net::ip::tcp::no_delay(!on), ignored);
#endif
}

void BufferSender::Cancel() noexcept {
  timer_.cancel();
}

LooseSocket BufferSender::ReleaseSocket() {
  return Loosen(socket_);
}

bool BufferSender::AdoptSocket(LooseSocket socket) {
  return Adopt(socket_, std::move(socket));
}

bool BufferSender::Attempt() {
  for (;;) {
    if (!HasPending()) return true;
    if (worker_.Stopping()) return Fail(net::error::operation_aborted);
    if (poll_ && !CallShieldedOr(false, poll_, accepted_)) return Fail(net::error::operation_aborted);

    error_code ec;
    std::size_t const sent = WriteSome(ec);
    if (ec == net::error::would_block || ec == net::error::try_again) {
      if (FileEndsBeforeSentBytes()) return FailWithReset(net::error::eof);
      auto const now = std::chrono::steady_clock::now();
      if (progressSinceClock_) {
        lastProgress_ = now;
        progressSinceClock_ = false;
      }
      if (now - lastProgress_ >= worker_.Config().settings.stallLimit) return Fail(net::error::timed_out);
      WaitWritable();
      return false;
    }
    if (ec == net::error::eof && file_ != nullptr) return FailWithReset(ec);
    if (ec) return Fail(ec);
    if (sent == 0) return Fail(net::error::broken_pipe);
    Consume(sent);
    progressSinceClock_ = true;
  }
}

std::size_t BufferSender::WriteSome(error_code& ec) {
  return file_ != nullptr ? WriteFromFile(ec) : socket_.write_some(pending_, ec);
}

std::size_t BufferSender::WriteFromFile(error_code& ec) {
  using Outcome = Platform::SocketSend::Outcome;
  Platform::SocketSend const result = file_->SendToSocket(socket_.native_handle(), fileOffset_, fileLeft_);
  switch (result.outcome) {
    case Outcome::Sent:
      return result.bytes;
    case Outcome::WouldBlock:
      ec = net::error::would_block;
      return 0;
    case Outcome::EndOfFile:
      ec = net::error::eof;
      return 0;
    case Outcome::Failed:
      ec = error_code(result.systemError, boost::system::system_category());
      return 0;
    case Outcome::Unsupported:
      break;
  }
  ec = net::error::operation_not_supported;
  return 0;
}

// Bytes handed over from a file stay the file's pages until the client has read them, so a file
// cut shorter under them turns them into zeros. The size is looked at whenever the socket is
// full, which a stalled download reaches every few milliseconds.
bool BufferSender::FileEndsBeforeSentBytes() const {
  if (file_ == nullptr) return false;
  auto const information = file_->Information();
  return information && information->size < fileOffset_;
}

// A reset, unlike an orderly close, drops what the socket still holds, so bytes of a file that
// ended early go no further; the client sees the transfer fail, as it would after reads.
bool BufferSender::FailWithReset(error_code ec) {
  error_code ignored;
  socket_.set_option(net::socket_base::linger(true, 0), ignored);
  return Fail(ec);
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
  file_ = nullptr;
  fileLeft_ = 0;
  net::post(socket_.get_executor(), [done = std::move(done_), owner = std::move(owner_), ec] { done(ec); });
  done_ = nullptr;
}

void BufferSender::Consume(std::size_t bytes) {
  accepted_ += bytes;
  if (file_ != nullptr) {
    fileOffset_ += bytes;
    fileLeft_ -= std::min(bytes, fileLeft_);
    return;
  }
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
