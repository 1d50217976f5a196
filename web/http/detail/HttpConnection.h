// One HTTP connection: reads a request, routes it, runs the hooks and the handler, writes the
// response (streamed or not), then reads the next request or closes; hands WebSocket upgrades
// over to a WebSocketSession.
#pragma once

#include "web/http/detail/BufferSender.h"
#include "web/http/detail/ServerConfig.h"
#include "web/http/detail/StreamedBodyWriter.h"
#include "web/http/detail/Wire.h"
#include "web/http/detail/Worker.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace WebAccess::Http::detail {

// Ownership and threads: the connection owns itself through the handlers pending on its
// worker's event loop (or awaitingSelf_ while a handler holds the response) and runs on that
// thread only. Handlers ending a response from elsewhere
// reach it through a ResponseSink, which posts to the worker and holds only a weak reference,
// so a connection that has gone simply drops the response. Exactly one exchange (request and
// response) is in progress at a time; the request is kept until its response has been written.
// While a handler holds the response the socket is watched for the client hanging up, which
// closes the connection at once; the sinks share the flag that says so with whoever holds the
// response, on any thread.
class HttpConnection : public std::enable_shared_from_this<HttpConnection>, public Closable {
 public:
  HttpConnection(boost::asio::ip::tcp::socket socket, std::string remoteAddress, Worker& worker, ConnectionSlot slot);

  void Start();
  void CloseForStop() override;

  // Posted by the response sink of exchange `exchange`.
  void OnResponseEnded(std::uint64_t exchange, std::shared_ptr<Response> response);
  void OnResponseAbandoned(std::uint64_t exchange);
  // From the response sink, on this connection's thread: true when the response of `exchange`
  // was ended inside its handler and will be written as soon as the handler returns.
  bool TakeEndDuringHandler(std::uint64_t exchange);

 private:
  // Reading: waiting for (or reading) a request. Handling: the hooks and the handler have it.
  // Writing: its response goes out. Lingering: the last response has gone and unread request
  // bytes are drained before closing. HandedOver: the socket belongs to a WebSocket session now.
  enum class State { Reading, Handling, Writing, Lingering, HandedOver, Closed };
  // After the response: read the next request if both sides allow it, or close.
  enum class Then { KeepAliveIfAllowed, Close };
  enum class Outcome { Complete, Failed };

  void ReadHead();
  void OnHead(boost::system::error_code ec);
  void ReadBody();
  void OnBody(boost::system::error_code ec);
  void OnReadFailed(boost::system::error_code ec);

  void BeginExchange();
  void Dispatch();
  void AnswerAlone(int status);
  void AnswerNotAllowed(std::vector<Method> const& allowed);
  void RunHandler(Handler const& handler);
  void WatchForHangUp();
  void OnReadableWhileHandling(boost::system::error_code ec, std::uint64_t exchange);
  void StopWatchingForHangUp();
  void Upgrade(WebSocketRule const& rule);
  bool RunBeforeHook(Response& response);
  void RejectMalformed(int status);

  // The after hook runs on every response to a request that was read (not on RejectMalformed's).
  void Write(std::shared_ptr<Response> response, Then then);
  Persistence PersistenceFor(Response const& response) const;
  void OnWritten(boost::system::error_code ec);
  void OnStreamDone(StreamedBodyWriter::Outcome outcome);
  void EndExchange(Outcome outcome);

  // Reads of the socket (a request, or the drain before closing) must end by the deadline,
  // or the connection closes. One timer serves every read of the connection and is set again
  // only when it fires before the deadline it finds then: setting and cancelling a timer
  // around each read cost a system call and a cancelled handler per request.
  void ExpireReadsAfter(std::chrono::steady_clock::duration limit);
  void NeverExpireReads() noexcept { readDeadline_ = std::chrono::steady_clock::time_point::max(); }
  void WaitForReadDeadline();
  void OnReadDeadline(boost::system::error_code ec);

  void CloseAfterReply();
  void Linger();
  void CloseNow();
  // Closed, or handed over: nothing may touch the socket any more.
  bool HasLeft() const noexcept { return state_ == State::Closed || state_ == State::HandedOver; }

  Worker& worker_;
  ServerConfig const& config_;
  boost::beast::tcp_stream stream_;
  boost::asio::steady_timer deadlineTimer_;
  std::chrono::steady_clock::time_point readDeadline_ = std::chrono::steady_clock::time_point::max();
  bool deadlineTimerWaiting_ = false;
  boost::beast::flat_buffer buffer_;
  std::string remoteAddress_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  RouteTable::Match match_;
  std::uint64_t exchange_ = 0;
  std::shared_ptr<Request const> request_;
  std::shared_ptr<Response> response_;
  // While a handler holds the response nothing is pending on the event loop, so the connection
  // keeps itself alive until the response ends, is abandoned, or Stop closes the connection.
  std::shared_ptr<HttpConnection> awaitingSelf_;
  std::string head_;
  Persistence persistence_ = Persistence::Close;
  State state_ = State::Reading;
  bool handlerRunning_ = false;
  bool endedDuringHandler_ = false;
  bool watchingForHangUp_ = false;
  // Set when the connection closes; read by the sinks of its responses from any thread.
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
  BufferSender sender_;
  StreamedBodyWriter streamWriter_;
  ConnectionSlot slot_;
};

}  // namespace WebAccess::Http::detail
