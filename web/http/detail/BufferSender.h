// Sends one response part (head, body, or one chunk of a streamed body, from memory or straight
// from a file) on a non-blocking socket without ever blocking the worker thread.
#pragma once

#include "platform/File.h"
#include "web/http/detail/LooseSocket.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace WebAccess::Http::detail {

class Worker;

// Each attempt first checks whether the server is stopping and asks the poll callback (given
// the bytes of this send accepted so far); then it sends what the socket takes. When the socket
// takes nothing it waits, asynchronously, until the socket is writable or (with a poll callback)
// kSendRetryInterval has passed, then attempts again. No byte accepted for the stall limit fails
// the send with timed_out; a stop or a false poll answer with operation_aborted.
//
// Belongs to one connection and runs on its worker's thread only. The owner passed to Send()
// keeps that connection alive while the send is pending. Send() first tries at once: when the
// socket takes everything in that call, it returns true and done is not called, so the caller
// goes on without a turn of the event loop; otherwise done is posted once the send has ended,
// never called from inside Send().
class BufferSender {
 public:
  using Poll = std::function<bool(std::size_t acceptedBytes)>;
  using Done = std::function<void(boost::system::error_code)>;

  BufferSender(boost::asio::ip::tcp::socket& socket, Worker const& worker);

  // The buffers are copied; the bytes they point to must stay until the send has ended.
  bool Send(std::span<boost::asio::const_buffer const> buffers, Poll poll, std::shared_ptr<void> owner, Done done);
  // The same for `length` bytes of `file` from `offset` on, handed over in the kernel
  // (Platform::File::kSendsToSocket). The file must stay open until the send has ended. A file
  // that ends before them fails the send with eof.
  bool SendFromFile(Platform::File const& file, std::uint64_t offset, std::size_t length, Poll poll,
                    std::shared_ptr<void> owner, Done done);
  boost::asio::any_io_executor Executor() const { return socket_.get_executor(); }
  // While on, the kernel joins the writes into full segments (Nagle's rule) instead of sending
  // each write as a packet of its own; turning it off sends whatever it still holds at once.
  // Only where the system promises that flush; elsewhere it does nothing.
  void CoalesceWrites(bool on);
  // Ends a pending wait early; the send then fails on its next attempt.
  void Cancel() noexcept;
  // Lets the socket's descriptor go from this event loop, so that another can take it; nothing
  // may be pending. Empty where the system cannot (Windows before 8.1); the socket then stays.
  LooseSocket ReleaseSocket();
  // Takes a descriptor into this event loop, non-blocking as every socket here; false when it
  // could not, and the descriptor is then closed.
  bool AdoptSocket(LooseSocket socket);

 private:
  // True when everything was accepted; the caller then completes (or returns inline).
  bool Start(Poll poll, std::shared_ptr<void> owner, Done done);
  bool Attempt();
  bool HasPending() const { return file_ != nullptr ? fileLeft_ > 0 : !pending_.empty(); }
  std::size_t WriteSome(boost::system::error_code& ec);
  std::size_t WriteFromFile(boost::system::error_code& ec);
  bool FileEndsBeforeSentBytes() const;
  bool FailWithReset(boost::system::error_code ec);
  void WaitWritable();
  void OnWaitEnded();
  void Complete(boost::system::error_code ec);
  bool Fail(boost::system::error_code ec);
  void Consume(std::size_t bytes);

  boost::asio::ip::tcp::socket& socket_;
  Worker const& worker_;
  boost::asio::steady_timer timer_;
  std::vector<boost::asio::const_buffer> pending_;
  // Set while a send from a file is pending; then pending_ is empty.
  Platform::File const* file_ = nullptr;
  std::uint64_t fileOffset_ = 0;
  std::size_t fileLeft_ = 0;
  std::size_t accepted_ = 0;
  // Read from the clock only once the socket is full: a send that goes through at once, as
  // nearly every piece of a download does, never needs it.
  std::chrono::steady_clock::time_point lastProgress_;
  bool progressSinceClock_ = false;
  int waitsPending_ = 0;
  Poll poll_;
  std::shared_ptr<void> owner_;
  Done done_;
};

}  // namespace WebAccess::Http::detail
