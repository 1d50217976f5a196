// The connection under a WebSocket session. Beast puts a "Server" field naming itself into every
// handshake answer it writes (the 101, and its own 400 and 426 refusals) whatever the decorator
// does; this layer drops that line from the one head the handshake writes and passes everything
// else through untouched.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace WebAccess::Http::detail {

// Removes a "Server" field from the head at the start of bytes (the rest is left as it is).
void DropServerField(std::string& bytes);

class HandshakeStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  explicit HandshakeStream(next_layer_type stream) : next_(std::move(stream)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  next_layer_type const& next_layer() const noexcept { return next_; }

  template <class MutableBuffers, class ReadHandler>
  void async_read_some(MutableBuffers const& buffers, ReadHandler&& handler) {
    next_.async_read_some(buffers, std::forward<ReadHandler>(handler));
  }

  // The first write carries the whole handshake answer (a head and a short body), so it is the
  // only one looked at; the caller is told that all it gave was written.
  template <class ConstBuffers, class WriteHandler>
  void async_write_some(ConstBuffers const& buffers, WriteHandler&& handler) {
    if (headWritten_) return next_.async_write_some(buffers, std::forward<WriteHandler>(handler));
    headWritten_ = true;
    auto bytes = std::make_shared<std::string>(boost::beast::buffers_to_string(buffers));
    std::size_t const given = bytes->size();
    DropServerField(*bytes);
    boost::asio::async_write(next_, boost::asio::buffer(*bytes),
                             [bytes, given, handler = std::forward<WriteHandler>(handler)](boost::system::error_code ec,
                                                                                           std::size_t) mutable {
                               std::move(handler)(ec, ec ? std::size_t{0} : given);
                             });
  }

 private:
  next_layer_type next_;
  bool headWritten_ = false;
};

// The WebSocket closing handshake ends with the connection's own teardown.
inline void teardown(boost::beast::role_type role, HandshakeStream& stream, boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, HandshakeStream& stream, TeardownHandler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace WebAccess::Http::detail
