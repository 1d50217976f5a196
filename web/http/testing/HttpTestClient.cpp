/*
 * A blocking HTTP/1.1 test client over one loopback TCP socket. Each call starts one Asio or Beast
 * asynchronous operation on a private io_context. It then runs it through detail::RunUntil with a
 * deadline, cancelling the socket when time runs out, and a false result from RunUntil counts as a
 * timeout. State holds the socket, one read buffer shared by every read, and the connected,
 * serverClosed and lastWasHead flags. ReadReply and ReadReplyHead parse with Beast. ReadBody,
 * ReadToEnd and WaitForServerClose take raw bytes, first those a parser read past its message. For
 * a HEAD reply to be read without a body, SendRequest (or Request) must have sent the HEAD.
 */
#include "web/http/testing/HttpTestClient.h"

#include "web/http/testing/detail/Deadline.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <array>

namespace WebAccess::Http::Testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

struct HttpTestClient::State {
  net::io_context context;
  tcp::socket socket{context};
  // Kept across calls: bytes a parser reads past the end of what it parsed stay here for the next
  // read.
  beast::flat_buffer buffer;
  std::uint16_t port = 0;
  bool connected = false;
  // Set only by NoteError; nothing clears it.
  bool serverClosed = false;
  // Written by SendRequest only, so raw sends leave it as the last request left it.
  bool lastWasHead = false;

  // Only these errors count as the server ending the connection. The operation_aborted of a
  // timeout's cancel leaves serverClosed false.
  void NoteError(error_code const& ec) {
    if (ec == net::error::eof || ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == net::error::connection_reset || ec == net::error::connection_aborted)
      serverClosed = true;
  }

  // Aborts the pending operation, so its handler completes with an error; a failure to cancel is
  // ignored.
  void Cancel() {
    error_code ignored;
    socket.cancel(ignored);
  }

  // Reads whatever arrives next into out; false on timeout or when the connection ended.
  bool ReadSomeInto(std::string& out, std::size_t maxBytes, std::chrono::milliseconds timeout) {
    // Leftover bytes are served first, without touching the socket. If ReadReplyHead pulled in 300
    // body bytes past the header, ReadBody(200) takes 200 of them here and leaves 100.
    if (buffer.size() > 0) {
      std::size_t const take = std::min(maxBytes, buffer.size());
      out.append(static_cast<char const*>(buffer.cdata().data()), take);
      buffer.consume(take);
      return true;
    }
    // Caps a single socket read at 16384 bytes, or at maxBytes when that is smaller.
    std::array<char, 16384> chunk{};
    bool done = false;
    error_code result;
    std::size_t got = 0;
    socket.async_read_some(net::buffer(chunk.data(), std::min(maxBytes, chunk.size())),
                           [&](error_code ec, std::size_t n) {
                             result = ec;
                             got = n;
                             done = true;
                           });
    if (!detail::RunUntil(context, done, timeout, [this] { Cancel(); })) return false;
    // Bytes delivered together with an error are kept before the error is looked at.
    out.append(chunk.data(), got);
    if (result) {
      NoteError(result);
      return false;
    }
    return true;
  }
};

namespace {

// Clamped at zero, so a call made after the deadline gets a zero timeout rather than a negative
// one.
std::chrono::milliseconds Remaining(std::chrono::steady_clock::time_point deadline) {
  auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// Copies each field by name and value in message order; repeated names stay separate entries.
template <class Message>
HeaderList HeadersOf(Message const& message) {
  std::vector<HeaderField> fields;
  for (auto const& field : message)
    fields.push_back(HeaderField{std::string(field.name_string()), std::string(field.value())});
  return HeaderList(std::move(fields));
}

}  // namespace

// Every early return leaves connected false, and all later sends then fail at once.
HttpTestClient::HttpTestClient(std::uint16_t port, int receiveBufferBytes, std::chrono::milliseconds timeout,
                               std::string const& fromAddress)
    : state_(std::make_unique<State>()) {
  state_->port = port;
  error_code ec;
  state_->socket.open(tcp::v4(), ec);
  if (ec) return;
  if (receiveBufferBytes > 0) state_->socket.set_option(net::socket_base::receive_buffer_size(receiveBufferBytes), ec);
  if (!fromAddress.empty()) {
    auto const local = net::ip::make_address_v4(fromAddress, ec);
    // Port 0 lets the system pick the local port; only the local address is chosen here.
    if (!ec) state_->socket.bind(tcp::endpoint(local, 0), ec);
    if (ec) return;
  }
  bool done = false;
  error_code result;
  state_->socket.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), port), [&](error_code e) {
    result = e;
    done = true;
  });
  // Connected only when the connect finished within the timeout and without error.
  if (detail::RunUntil(state_->context, done, timeout, [this] { state_->Cancel(); }) && !result)
    state_->connected = true;
}

HttpTestClient::~HttpTestClient() {
  Close();
}

HttpReply HttpTestClient::Get(std::uint16_t port, std::string target, std::vector<HeaderField> headers,
                              std::chrono::milliseconds timeout) {
  return Fetch(port, "GET", std::move(target), std::move(headers), timeout);
}

HttpReply HttpTestClient::Fetch(std::uint16_t port, std::string method, std::string target,
                                std::vector<HeaderField> headers, std::chrono::milliseconds timeout) {
  // Connect and request each get the full timeout, so a slow server can take up to about twice
  // that long.
  HttpTestClient client(port, 0, timeout);
  // Status 0 with an error text, as for every reply that did not arrive.
  if (!client.IsConnected()) return HttpReply{0, {}, {}, "cannot connect"};
  return client.Request(std::move(method), std::move(target), std::move(headers), {}, timeout);
}

void HttpTestClient::ReadInPiecesOf(std::size_t bytes) {
  // The capacity stays reserved in the shared buffer for every later reply.
  state_->buffer.reserve(bytes);
}

bool HttpTestClient::IsConnected() const noexcept {
  return state_->connected;
}

bool HttpTestClient::ServerClosed() const noexcept {
  return state_->serverClosed;
}

HttpReply HttpTestClient::Request(std::string method, std::string target, std::vector<HeaderField> headers,
                                  std::string body, std::chrono::milliseconds timeout) {
  // A failed send yields status 0 without trying to read.
  if (!SendRequest(std::move(method), std::move(target), std::move(headers), std::move(body), timeout))
    return HttpReply{0, {}, {}, "cannot send the request"};
  return ReadReply(timeout);
}

bool HttpTestClient::SendRequest(std::string method, std::string target, std::vector<HeaderField> headers,
                                 std::string body, std::chrono::milliseconds timeout) {
  std::string raw = method + ' ' + target + " HTTP/1.1\r\n";
  HeaderList const list(headers);
  // A Host field is added only when the given headers name none; it uses the port given to the
  // constructor.
  if (!list.Has("Host")) raw += "Host: 127.0.0.1:" + std::to_string(state_->port) + "\r\n";
  // Headers are written as given, with no check of names or values.
  for (auto const& field : headers) raw += field.name + ": " + field.value + "\r\n";
  // An empty body gets no Content-Length unless the caller gives one.
  if (!body.empty() && !list.Has("Content-Length")) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // The empty line ends the header block; the body follows directly.
  raw += "\r\n" + body;
  // Remembered so that the next ReadReply does not wait for a body that a HEAD reply never has.
  state_->lastWasHead = method == "HEAD";
  return SendRaw(raw, timeout);
}

HttpReply HttpTestClient::Get(std::string target, std::vector<HeaderField> headers, std::chrono::milliseconds timeout) {
  return Request("GET", std::move(target), std::move(headers), {}, timeout);
}

bool HttpTestClient::SendRaw(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (!state_->connected) return false;
  bool done = false;
  error_code result;
  // async_write completes only when every byte is written, or on failure or cancel.
  net::async_write(state_->socket, net::buffer(bytes.data(), bytes.size()), [&](error_code ec, std::size_t) {
    result = ec;
    done = true;
  });
  return detail::RunUntil(state_->context, done, timeout, [this] { state_->Cancel(); }) && !result;
}

std::size_t HttpTestClient::SendSome(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (!state_->connected) return 0;
  bool done = false;
  std::size_t sent = 0;
  // The error is ignored: on failure or timeout the handler still reports how many bytes went out
  // before that.
  net::async_write(state_->socket, net::buffer(bytes.data(), bytes.size()), [&](error_code, std::size_t written) {
    sent = written;
    done = true;
  });
  detail::RunUntil(state_->context, done, timeout, [this] { state_->Cancel(); });
  return sent;
}

HttpReply HttpTestClient::ReadReply(std::chrono::milliseconds timeout) {
  HttpReply reply;
  http::response_parser<http::string_body> parser;
  // Lifts Beast's default body size limit, so large bodies parse whole.
  parser.body_limit(boost::none);
  // skip(true) tells the parser that the reply has no body, as for a response to HEAD.
  parser.skip(state_->lastWasHead);
  bool done = false;
  error_code result;
  http::async_read(state_->socket, state_->buffer, parser, [&](error_code ec, std::size_t) {
    result = ec;
    done = true;
  });
  if (!detail::RunUntil(state_->context, done, timeout, [this] { state_->Cancel(); }))
    return HttpReply{0, {}, {}, "timed out waiting for the reply"};
  // On a read error the status stays 0 and error carries the message; NoteError decides whether
  // that was the server closing.
  if (result) {
    state_->NoteError(result);
    reply.error = result.message();
    return reply;
  }
  auto& message = parser.get();
  reply.status = static_cast<int>(message.result_int());
  reply.headers = HeadersOf(message);
  // The body is moved out of the parser, which dies at return.
  reply.body = std::move(message.body());
  return reply;
}

HttpReply HttpTestClient::ReadReplyHead(std::chrono::milliseconds timeout) {
  HttpReply reply;
  http::response_parser<http::empty_body> parser;
  parser.body_limit(boost::none);
  bool done = false;
  error_code result;
  // Reads up to the end of the header only; body bytes that came with it stay in the shared buffer
  // for ReadBody.
  http::async_read_header(state_->socket, state_->buffer, parser, [&](error_code ec, std::size_t) {
    result = ec;
    done = true;
  });
  if (!detail::RunUntil(state_->context, done, timeout, [this] { state_->Cancel(); }))
    return HttpReply{0, {}, {}, "timed out waiting for the reply head"};
  if (result) {
    state_->NoteError(result);
    reply.error = result.message();
    return reply;
  }
  reply.status = static_cast<int>(parser.get().result_int());
  reply.headers = HeadersOf(parser.get());
  return reply;
}

std::string HttpTestClient::ReadBody(std::size_t maxBytes, std::chrono::milliseconds timeout) {
  // One deadline for the whole loop, so many small reads together still stop at the timeout.
  auto const deadline = std::chrono::steady_clock::now() + timeout;
  std::string out;
  // Ends at maxBytes, on close, or when a read fails or times out.
  while (out.size() < maxBytes && state_->connected) {
    if (!state_->ReadSomeInto(out, maxBytes - out.size(), Remaining(deadline))) break;
  }
  return out;
}

std::string HttpTestClient::ReadToEnd(std::chrono::milliseconds timeout) {
  auto const deadline = std::chrono::steady_clock::now() + timeout;
  std::string out;
  // Each read takes at most 1 MiB, from the buffer or the socket; the loop goes on until a read
  // fails or the deadline passes.
  while (state_->connected && state_->ReadSomeInto(out, 1 << 20, Remaining(deadline))) {
  }
  return out;
}

bool HttpTestClient::WaitForServerClose(std::chrono::milliseconds timeout) {
  auto const deadline = std::chrono::steady_clock::now() + timeout;
  std::string dropped;
  while (state_->connected && !state_->serverClosed) {
    dropped.clear();
    // A timeout, or a failure that is not a close, ends the wait with false. Bytes that do arrive
    // are dropped, and the loop goes on.
    if (!state_->ReadSomeInto(dropped, 1 << 20, Remaining(deadline)) && !state_->serverClosed) return false;
  }
  return state_->serverClosed;
}

void HttpTestClient::Close() {
  // Guards the destructor's call.
  if (!state_) return;
  error_code ignored;
  // Closing aborts any pending operation; the error is ignored.
  state_->socket.close(ignored);
  state_->connected = false;
}

}  // namespace WebAccess::Http::Testing
