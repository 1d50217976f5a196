#include "web/http/detail/HttpConnection.h"

#include "web/http/detail/HeadChecks.h"
#include "web/http/detail/Shield.h"
#include "web/http/detail/WebSocketSession.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <array>
#include <utility>

namespace WebAccess::Http::detail {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// After a response that ends the connection, unread request bytes are drained for at most this
// long before closing, so that closing does not reset the connection under the response.
constexpr std::chrono::seconds kLingerLimit{2};

// Also keeps the request alive for as long as the response exists, so a handler that still
// holds its response may read the request even after Stop closed the connection.
class ConnectionSink final : public ResponseSink {
 public:
  ConnectionSink(std::shared_ptr<WorkerGate> gate, std::weak_ptr<HttpConnection> connection, std::uint64_t exchange,
                 std::shared_ptr<Request const> request, std::shared_ptr<std::atomic<bool> const> closed)
      : gate_(std::move(gate)),
        connection_(std::move(connection)),
        exchange_(exchange),
        request_(std::move(request)),
        closed_(std::move(closed)) {}

  void Deliver(std::shared_ptr<Response> response) override {
    if (gate_->IsCurrentThread()) {
      auto const alive = connection_.lock();
      if (alive && alive->TakeEndDuringHandler(exchange_)) return;
    }
    gate_->Post([connection = connection_, exchange = exchange_, response = std::move(response)] {
      if (auto alive = connection.lock()) alive->OnResponseEnded(exchange, response);
    });
  }

  void Abandon() noexcept override {
    CallShielded([this] {
      gate_->Post([connection = connection_, exchange = exchange_] {
        if (auto alive = connection.lock()) alive->OnResponseAbandoned(exchange);
      });
    });
  }

  bool ClientConnected() const noexcept override {
    return !closed_->load(std::memory_order_acquire) && !connection_.expired();
  }

 private:
  std::shared_ptr<WorkerGate> gate_;
  std::weak_ptr<HttpConnection> connection_;
  std::uint64_t exchange_;
  std::shared_ptr<Request const> request_;
  std::shared_ptr<std::atomic<bool> const> closed_;
};

std::string_view PathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

std::shared_ptr<Response> CopyOf(Response const& refusal) {
  auto copy = std::make_shared<Response>(refusal.Status());
  for (auto const& field : refusal.Headers().Fields()) copy->SetHeader(field.name, field.value);
  copy->SetBody(refusal.Body());
  copy->End();
  return copy;
}

}  // namespace

HttpConnection::HttpConnection(tcp::socket socket, std::string remoteAddress, Worker& worker, ConnectionSlot slot)
    : worker_(worker),
      config_(worker.Config()),
      stream_(std::move(socket)),
      deadlineTimer_(stream_.get_executor()),
      remoteAddress_(std::move(remoteAddress)),
      sender_(stream_.socket(), worker),
      streamWriter_(sender_, worker),
      slot_(std::move(slot)) {}

void HttpConnection::Start() {
  slot_.Bind(weak_from_this());
  error_code ec;
  stream_.socket().non_blocking(true, ec);
  stream_.socket().set_option(tcp::no_delay(true), ec);
  if (worker_.Stopping()) return CloseNow();
  ReadHead();
}

void HttpConnection::CloseForStop() {
  CloseNow();
}

// ---- reading ------------------------------------------------------------------------------

void HttpConnection::ReadHead() {
  state_ = State::Reading;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
  parser_->body_limit(kMaxBodyBytes);
  ExpireReadsAfter(config_.settings.idleTimeout);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](error_code ec, std::size_t) { self->OnHead(ec); });
}

// A read that completed just before a stop closed the connection still calls back; the request
// it read is left alone, or its handler would hold the connection that nothing will close again.
void HttpConnection::OnHead(error_code ec) {
  if (HasLeft()) return;
  if (ec) return OnReadFailed(ec);
  NeverExpireReads();
  auto const& head = parser_->get();
  if (int const refusal = RefusalStatusFor(head)) return RejectMalformed(refusal);
  match_ = config_.routes.Find(PathOf(head.target()), MethodOf(head.method()));
  if (match_.outcome == RouteTable::Outcome::WebSocket && beast::websocket::is_upgrade(head))
    return Upgrade(*match_.rule);
  ReadBody();
}

void HttpConnection::ReadBody() {
  if (parser_->is_done()) return OnBody({});
  ExpireReadsAfter(config_.settings.idleTimeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](error_code ec, std::size_t) { self->OnBody(ec); });
}

void HttpConnection::OnBody(error_code ec) {
  if (HasLeft()) return;
  if (ec) return OnReadFailed(ec);
  NeverExpireReads();
  request_ = std::make_shared<Request const>(MakeRequest(parser_->get(), remoteAddress_));
  Dispatch();
}

void HttpConnection::OnReadFailed(error_code ec) {
  if (HasLeft()) return;
  NeverExpireReads();
  if (ec == http::error::header_limit) return RejectMalformed(431);
  if (ec == http::error::body_limit) return RejectMalformed(413);
  if (IsNormalEnd(ec)) return CloseNow();
  RejectMalformed(400);
}

// ---- handling -----------------------------------------------------------------------------

// Responses of earlier exchanges that end late are told apart from this one's by the number.
void HttpConnection::BeginExchange() {
  state_ = State::Handling;
  ++exchange_;
}

void HttpConnection::Dispatch() {
  BeginExchange();
  switch (match_.outcome) {
    case RouteTable::Outcome::NotFound:
      return AnswerAlone(404);
    case RouteTable::Outcome::MethodNotAllowed:
      return AnswerNotAllowed(*match_.allowed);
    // A plain request for a WebSocket path.
    case RouteTable::Outcome::WebSocket:
      return AnswerAlone(400);
    case RouteTable::Outcome::Handler:
      return RunHandler(*match_.handler);
  }
}

// The framework's own answers: decided by the route table, no before hook, empty body.
void HttpConnection::AnswerAlone(int status) {
  auto response = std::make_shared<Response>(status);
  response->End();
  Write(std::move(response), Then::KeepAliveIfAllowed);
}

void HttpConnection::AnswerNotAllowed(std::vector<Method> const& allowed) {
  std::string list;
  for (Method const method : allowed) list += (list.empty() ? "" : ", ") + std::string(MethodName(method));
  auto response = std::make_shared<Response>(405);
  response->SetHeader("Allow", list);
  response->End();
  Write(std::move(response), Then::KeepAliveIfAllowed);
}

void HttpConnection::RunHandler(Handler const& handler) {
  auto response = std::make_shared<Response>();
  if (RunBeforeHook(*response)) {
    slot_.MarkRefused();
    return Write(std::move(response), Then::KeepAliveIfAllowed);
  }
  slot_.MarkEstablished();
  ResponseAccess::AttachSink(
      *response, std::make_shared<ConnectionSink>(worker_.Gate(), weak_from_this(), exchange_, request_, closed_));
  awaitingSelf_ = shared_from_this();
  handlerRunning_ = true;
  if (!CallShielded(handler, *request_, response) && !response->IsEnded()) {
    ResponseAccess::Reset(*response, 500);
    response->End();
  }
  handlerRunning_ = false;
  if (std::exchange(endedDuringHandler_, false)) return OnResponseEnded(exchange_, std::move(response));
  if (state_ == State::Handling) WatchForHangUp();
}

// Nothing reads the socket while a handler elsewhere works on the response, so a client that hangs
// up would hold its connection (and its place among its address's connections) until the answer
// is written, and the work for it would run for nobody.
void HttpConnection::WatchForHangUp() {
  watchingForHangUp_ = true;
  stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this(), exchange = exchange_](error_code ec) {
    self->OnReadableWhileHandling(ec, exchange);
  });
}

// Readable means the end of the stream, a reset, or the bytes of a next request. Only the first two
// say the client has gone; a next request waits in the socket for the read after this answer.
void HttpConnection::OnReadableWhileHandling(error_code ec, std::uint64_t exchange) {
  if (state_ != State::Handling || exchange != exchange_ || !watchingForHangUp_) return;
  watchingForHangUp_ = false;
  if (ec) return CloseNow();
  char next = 0;
  error_code peeked;
  std::size_t const bytes = stream_.socket().receive(net::buffer(&next, 1), tcp::socket::message_peek, peeked);
  if (peeked == net::error::would_block || peeked == net::error::try_again) return WatchForHangUp();
  if (!peeked && bytes > 0) return;
  worker_.Ledger().NoteHangUp();
  CloseNow();
}

void HttpConnection::StopWatchingForHangUp() {
  if (!std::exchange(watchingForHangUp_, false)) return;
  error_code ignored;
  stream_.socket().cancel(ignored);
}

// A response ended on this thread while its handler runs is written once the handler returns,
// without a round through the event loop.
bool HttpConnection::TakeEndDuringHandler(std::uint64_t exchange) {
  if (!handlerRunning_ || exchange != exchange_) return false;
  endedDuringHandler_ = true;
  return true;
}

void HttpConnection::Upgrade(WebSocketRule const& rule) {
  BeginExchange();
  request_ = std::make_shared<Request const>(MakeRequest(parser_->get(), remoteAddress_));
  auto response = std::make_shared<Response>();
  if (RunBeforeHook(*response)) {
    slot_.MarkRefused();
    return Write(std::move(response), Then::KeepAliveIfAllowed);
  }
  slot_.MarkEstablished();

  std::optional<Response> refusal;
  if (rule.onAccept && !CallShielded(rule.onAccept, *request_, refusal)) {
    refusal.reset();
    refusal.emplace(500);
  }
  if (refusal) return Write(CopyOf(*refusal), Then::Close);
  if (!slot_.Grow(kDescriptorsPerWebSocket - kDescriptorsPerHttpConnection)) {
    auto busy = std::make_shared<Response>(503);
    busy->End();
    return Write(std::move(busy), Then::Close);
  }

  state_ = State::HandedOver;
  deadlineTimer_.cancel();
  // A WebSocket carries uploads: long and busy, it goes to the lane like long downloads.
  if (Worker* lane = worker_.Lane()) {
    LooseSocket socket = Loosen(stream_.socket());
    if (socket.Holds())
      return lane->AdoptWebSocket(std::move(socket), rule, request_, slot_.MoveTo(*lane), parser_->release());
  }
  auto session = std::make_shared<WebSocketSession>(std::move(stream_), rule, request_, worker_, std::move(slot_));
  session->Accept(parser_->release());
}

// True when the hook ended the response (or threw, which ends it with 500).
bool HttpConnection::RunBeforeHook(Response& response) {
  if (!config_.middleware) return false;
  if (!CallShielded([&] { config_.middleware->Before(*request_, response); })) {
    ResponseAccess::Reset(response, 500);
    response.End();
  }
  return response.IsEnded();
}

// A request we cannot or will not read to its end: answered without hooks (there is no request
// to give them), then closed.
void HttpConnection::RejectMalformed(int status) {
  BeginExchange();
  request_.reset();
  auto response = std::make_shared<Response>(status);
  response->End();
  Write(std::move(response), Then::Close);
}

void HttpConnection::OnResponseEnded(std::uint64_t exchange, std::shared_ptr<Response> response) {
  if (state_ != State::Handling || exchange != exchange_) return;
  auto const self = std::move(awaitingSelf_);
  StopWatchingForHangUp();
  Write(std::move(response), Then::KeepAliveIfAllowed);
}

void HttpConnection::OnResponseAbandoned(std::uint64_t exchange) {
  if (state_ != State::Handling || exchange != exchange_) return;
  auto const self = std::move(awaitingSelf_);
  StopWatchingForHangUp();
  auto response = std::make_shared<Response>(500);
  response->End();
  Write(std::move(response), Then::KeepAliveIfAllowed);
}

// ---- writing ------------------------------------------------------------------------------

Persistence HttpConnection::PersistenceFor(Response const& response) const {
  bool const clientKeepsAlive = parser_ && parser_->keep_alive();
  bool const responseCloses = HeaderNamesEqual(response.Header("Connection"), "close");
  return clientKeepsAlive && !responseCloses && !worker_.Stopping() ? Persistence::KeepAlive : Persistence::Close;
}

void HttpConnection::Write(std::shared_ptr<Response> response, Then then) {
  if (HasLeft()) return;
  state_ = State::Writing;
  response_ = std::move(response);
  if (request_ && config_.middleware) CallShielded([this] { config_.middleware->After(*request_, *response_); });
  persistence_ = then == Then::KeepAliveIfAllowed ? PersistenceFor(*response_) : Persistence::Close;
  int const version = request_ ? request_->Version() : 11;
  int const status = response_->Status();
  bool const headOnly = (request_ && request_->GetMethod() == Method::Head) || !StatusAllowsBody(status);

  if (response_->IsStreamed()) {
    StreamCallbacks callbacks = ResponseAccess::TakeStream(*response_);
    std::uint64_t const length = callbacks.body.length;
    streamWriter_.Start(SerializeHead(status, response_->Headers(), length, persistence_, version),
                        std::move(callbacks), headOnly, shared_from_this(),
                        [this](StreamedBodyWriter::Outcome outcome) { OnStreamDone(outcome); });
    return;
  }
  std::string const& body = response_->Body();
  head_ = SerializeHead(status, response_->Headers(), body.size(), persistence_, version);
  std::array<net::const_buffer, 2> const buffers{net::buffer(head_),
                                                 net::buffer(headOnly ? std::string_view() : std::string_view(body))};
  if (sender_.Send(buffers, nullptr, shared_from_this(), [this](error_code ec) { OnWritten(ec); })) OnWritten({});
}

void HttpConnection::OnWritten(error_code ec) {
  EndExchange(ec ? Outcome::Failed : Outcome::Complete);
}

void HttpConnection::OnStreamDone(StreamedBodyWriter::Outcome outcome) {
  EndExchange(outcome == StreamedBodyWriter::Outcome::Complete ? Outcome::Complete : Outcome::Failed);
}

void HttpConnection::EndExchange(Outcome outcome) {
  response_.reset();
  request_.reset();
  head_.clear();
  if (outcome == Outcome::Failed) return CloseNow();
  if (HasLeft()) return;
  if (persistence_ == Persistence::KeepAlive && !worker_.Stopping()) return ReadHead();
  CloseAfterReply();
}

// ---- read deadline ------------------------------------------------------------------------

void HttpConnection::ExpireReadsAfter(std::chrono::steady_clock::duration limit) {
  readDeadline_ = std::chrono::steady_clock::now() + limit;
  // A wait that ends before the deadline simply starts again; one that would end after it
  // (a shorter limit than the last) is started anew.
  if (!deadlineTimerWaiting_ || deadlineTimer_.expiry() > readDeadline_) WaitForReadDeadline();
}

void HttpConnection::WaitForReadDeadline() {
  deadlineTimerWaiting_ = true;
  deadlineTimer_.expires_at(readDeadline_);
  deadlineTimer_.async_wait([weak = weak_from_this()](error_code ec) {
    if (auto const self = weak.lock()) self->OnReadDeadline(ec);
  });
}

// A wait cancelled by a newer one leaves the timer to it.
void HttpConnection::OnReadDeadline(error_code ec) {
  if (ec == net::error::operation_aborted) return;
  deadlineTimerWaiting_ = false;
  if (HasLeft() || readDeadline_ == std::chrono::steady_clock::time_point::max()) return;
  if (std::chrono::steady_clock::now() < readDeadline_) return WaitForReadDeadline();
  CloseNow();
}

// ---- closing ------------------------------------------------------------------------------

void HttpConnection::CloseAfterReply() {
  error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  ExpireReadsAfter(std::min<std::chrono::steady_clock::duration>(kLingerLimit, config_.settings.idleTimeout));
  state_ = State::Lingering;
  Linger();
}

void HttpConnection::Linger() {
  auto discard = std::make_shared<std::array<char, 4096>>();
  stream_.async_read_some(net::buffer(*discard), [self = shared_from_this(), discard](error_code ec, std::size_t) {
    if (ec) return self->CloseNow();
    self->Linger();
  });
}

void HttpConnection::CloseNow() {
  if (HasLeft()) return;
  auto const self = std::move(awaitingSelf_);
  auto const carriedSelf = streamWriter_.Abandon();
  state_ = State::Closed;
  closed_->store(true, std::memory_order_release);
  error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  stream_.close();
  deadlineTimer_.cancel();
  sender_.Cancel();
}

}  // namespace WebAccess::Http::detail
