#include "web/http/testing/WebSocketTestClient.h"

#include "web/http/testing/detail/Deadline.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace WebAccess::Http::Testing {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// RFC 6455 codes for a close frame without a status (1005) and for an end without any close frame
// (1006).
constexpr std::uint16_t kNoStatus = 1005;
constexpr std::uint16_t kAbnormal = 1006;

std::chrono::milliseconds Remaining(std::chrono::steady_clock::time_point deadline) {
  auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

struct WebSocketTestClient::State {
  net::io_context context;
  // Optional so that each Connect builds a fresh stream on the same context.
  std::optional<websocket::stream<beast::tcp_stream>> ws;
  beast::flat_buffer buffer;
  bool open = false;
  // True from StartRead until Read or Close takes the result, even across timeouts.
  bool readPending = false;
  bool readDone = false;
  error_code readError;
  // Set by the control callback when a pong arrives; Ping clears it before pinging.
  bool pong = false;
  bool wholeFrames = false;
  std::size_t sendPieceBytes = 0;
  // Empty while the connection is open or was never opened.
  std::optional<std::uint16_t> closeCode;

  // Shutting down and closing the socket makes every pending operation complete with an error.
  void Abandon() {
    if (ws) {
      auto& lowest = beast::get_lowest_layer(*ws);
      error_code ignored;
      lowest.socket().shutdown(tcp::socket::shutdown_both, ignored);
      lowest.close();
    }
    open = false;
  }

  void StartRead() {
    // A read that is still pending is reused; Beast allows only one read at a time.
    if (readPending) return;
    readPending = true;
    readDone = false;
    // The handler captures this, so the State must outlive the read; the destructor waits for it.
    ws->async_read(buffer, [this](error_code ec, std::size_t) {
      readError = ec;
      readDone = true;
    });
  }

  // Ends the connection on a write failure; the pending read, if any, is collected too.
  bool Write(std::string_view data, bool text, std::chrono::milliseconds timeout) {
    if (!open) return false;
    bool done = false;
    error_code result;
    // The text flag applies to the message written next.
    ws->text(text);
    ws->async_write(net::buffer(data.data(), data.size()), [&](error_code ec, std::size_t) {
      result = ec;
      done = true;
    });
    // A timeout or a write error both abandon the connection, so the client never keeps writing on
    // a stream in an unknown state.
    if (detail::RunUntil(context, done, timeout, [this] { Abandon(); }) && !result) return true;
    Abandon();
    return false;
  }

  void NoteEnd() {
    open = false;
    // websocket::error::closed means a close frame arrived. A frame without a code is recorded as
    // 1005, and any other code as it stands.
    if (readError == websocket::error::closed) {
      auto const code = ws->reason().code;
      closeCode = code == websocket::close_code::none ? kNoStatus : static_cast<std::uint16_t>(code);
    } else {
      // Any other read error means no close frame came, recorded as 1006.
      closeCode = kAbnormal;
    }
  }
};

WebSocketTestClient::WebSocketTestClient() : state_(std::make_unique<State>()) {}

WebSocketTestClient::~WebSocketTestClient() {
  // A read left pending by a timeout refers to the stream: collect it before the stream goes.
  state_->Abandon();
  // Abandon has aborted the read, so this only waits, for at most 2 seconds, for its handler to
  // run.
  if (state_->readPending) detail::RunUntilOrLeave(state_->context, state_->readDone, std::chrono::seconds(2));
  state_->context.restart();
  // restart() first, since an earlier run may have stopped the context; poll() then runs whatever
  // handlers are still ready.
  state_->context.poll();
}

void WebSocketTestClient::SendWholeFrames(bool whole) noexcept {
  state_->wholeFrames = whole;
}

void WebSocketTestClient::SendInPiecesOf(std::size_t bytes) noexcept {
  state_->sendPieceBytes = bytes;
}

WebSocketUpgrade WebSocketTestClient::Connect(std::uint16_t port, std::string path, std::vector<HeaderField> headers,
                                              std::chrono::milliseconds timeout) {
  WebSocketUpgrade result;
  auto const deadline = std::chrono::steady_clock::now() + timeout;
  auto& state = *state_;
  // Emplacing destroys any previous stream; the buffer and closeCode are reset with it.
  state.ws.emplace(state.context);
  state.buffer.clear();
  state.closeCode.reset();

  bool done = false;
  error_code ec;
  beast::get_lowest_layer(*state.ws).async_connect(tcp::endpoint(net::ip::address_v4::loopback(), port),
                                                   [&](error_code e) {
                                                     ec = e;
                                                     done = true;
                                                   });
  // On a timeout ec is still empty, hence the separate message.
  if (!detail::RunUntil(state.context, done, Remaining(deadline), [&] { state.Abandon(); }) || ec) {
    result.error = ec ? ec.message() : "timed out connecting";
    return result;
  }

  // With SendWholeFrames(true) each message goes out as one frame.
  state.ws->auto_fragment(!state.wholeFrames);
  if (state.sendPieceBytes > 0) state.ws->write_buffer_bytes(state.sendPieceBytes);
  state.ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  // The headers are copied into the decorator, and set() replaces a field of the same name that
  // Beast would write itself.
  state.ws->set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
    for (auto const& field : headers) request.set(field.name, field.value);
  }));
  // State sits behind a unique_ptr, so the reference captured here stays valid for the stream's
  // life.
  state.ws->control_callback([&state](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) state.pong = true;
  });

  websocket::response_type response;
  done = false;
  state.ws->async_handshake(response, "127.0.0.1:" + std::to_string(port), path, [&](error_code e) {
    ec = e;
    done = true;
  });
  // Only a timeout returns here. A handshake error is handled after the response is read, so a
  // refusal still reports its status, headers and body, e.g. status 403 with error set and
  // upgraded false.
  if (!detail::RunUntil(state.context, done, Remaining(deadline), [&] { state.Abandon(); })) {
    result.error = "timed out during the handshake";
    return result;
  }
  result.status = static_cast<int>(response.result_int());
  std::vector<HeaderField> fields;
  for (auto const& field : response)
    fields.push_back(HeaderField{std::string(field.name_string()), std::string(field.value())});
  result.headers = HeaderList(std::move(fields));
  result.body = response.body();
  if (ec) {
    result.error = ec.message();
    state.Abandon();
    return result;
  }
  result.upgraded = true;
  state.open = true;
  return result;
}

bool WebSocketTestClient::IsOpen() const noexcept {
  return state_->open;
}

bool WebSocketTestClient::SendText(std::string_view text, std::chrono::milliseconds timeout) {
  return state_->Write(text, true, timeout);
}

bool WebSocketTestClient::SendBinary(std::string_view data, std::chrono::milliseconds timeout) {
  return state_->Write(data, false, timeout);
}

std::optional<WebSocketMessage> WebSocketTestClient::Read(std::chrono::milliseconds timeout) {
  auto& state = *state_;
  // A read left pending may still be collected after the connection closed; without a stream or
  // such a read there is nothing to wait for.
  if (!state.ws || (!state.open && !state.readPending)) return std::nullopt;
  state.StartRead();
  // On a timeout the read stays pending, and the next Read, Ping or Close picks it up.
  if (!detail::RunUntilOrLeave(state.context, state.readDone, timeout)) return std::nullopt;
  state.readPending = false;
  if (state.readError) {
    state.NoteEnd();
    return std::nullopt;
  }
  // binary is the opposite of got_text for the message just read.
  WebSocketMessage message{beast::buffers_to_string(state.buffer.cdata()), !state.ws->got_text()};
  // The whole buffer is consumed, so each message starts from empty.
  state.buffer.consume(state.buffer.size());
  return message;
}

std::optional<std::string> WebSocketTestClient::ReadText(std::chrono::milliseconds timeout) {
  auto message = Read(timeout);
  // A binary message is read and dropped, and the result is empty.
  if (!message || message->binary) return std::nullopt;
  return std::move(message->data);
}

std::optional<std::uint16_t> WebSocketTestClient::ReadClose(std::chrono::milliseconds timeout) {
  auto const deadline = std::chrono::steady_clock::now() + timeout;
  // Messages before the close are read and dropped. Two texts and then a close take three Read
  // calls.
  while (!state_->closeCode) {
    // Stops on a timeout, or when Read fails without recording a close code.
    if (!Read(Remaining(deadline)) && !state_->closeCode) return std::nullopt;
  }
  return state_->closeCode;
}

bool WebSocketTestClient::Ping(std::chrono::milliseconds timeout) {
  auto& state = *state_;
  if (!state.open) return false;
  state.pong = false;
  bool sent = false;
  // An empty ping payload.
  state.ws->async_ping({}, [&](error_code) { sent = true; });
  // Beast handles incoming control frames only while a read runs, so a read must be pending for
  // the pong to be seen.
  state.StartRead();
  auto const deadline = std::chrono::steady_clock::now() + timeout;
  // The read started for the pong stays pending afterwards.
  bool const gotPong = detail::RunUntilOrLeave(state.context, state.pong, timeout);
  // `sent` lives on this frame: the ping must not stay pending past it.
  detail::RunUntil(state.context, sent, Remaining(deadline), [&] { state.Abandon(); });
  return gotPong;
}

// Beast's close operation sends our frame and reads until the server's answer; a read that
// was pending meanwhile ends as aborted.
bool WebSocketTestClient::Close(std::uint16_t code, std::chrono::milliseconds timeout) {
  auto& state = *state_;
  if (!state.open) return false;
  auto const deadline = std::chrono::steady_clock::now() + timeout;
  bool closed = false;
  error_code closeError;
  // Sends the close frame with the given code and waits for the server's answer.
  state.ws->async_close(websocket::close_reason(code), [&](error_code ec) {
    closeError = ec;
    closed = true;
  });
  bool const answered =
      detail::RunUntil(state.context, closed, Remaining(deadline), [&] { state.Abandon(); }) && !closeError;
  // The pending read ended as aborted during the close; its handler is collected before the result
  // is taken.
  if (state.readPending) {
    detail::RunUntil(state.context, state.readDone, Remaining(deadline), [&] { state.Abandon(); });
    state.readPending = false;
  }
  state.open = false;
  if (answered) {
    // The code the server answered with, or 1005 when its frame had none.
    auto const reply = state.ws->reason().code;
    state.closeCode = reply == websocket::close_code::none ? kNoStatus : static_cast<std::uint16_t>(reply);
  } else {
    // No answer in time, or a failed close, counts as an abnormal end.
    state.closeCode = kAbnormal;
  }
  return answered;
}

}  // namespace WebAccess::Http::Testing
