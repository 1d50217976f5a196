#include "web/http/detail/WebSocketSession.h"

#include "web/http/detail/Shield.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include <algorithm>
#include <limits>

namespace WebAccess::Http::detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

class SessionHandle final : public WebSocketConnection {
 public:
  SessionHandle(std::shared_ptr<WorkerGate> gate, std::weak_ptr<WebSocketSession> session, std::string address)
      : gate_(std::move(gate)), session_(std::move(session)), address_(std::move(address)) {}

  // A reply from the session's own callbacks is queued at once, so that the read loop sees it
  // when deciding whether to read on; other threads post theirs.
  void SendText(std::string text) override {
    if (gate_->IsCurrentThread()) {
      if (auto alive = session_.lock()) alive->QueueText(std::move(text));
      return;
    }
    gate_->Post([session = session_, text = std::move(text)]() mutable {
      if (auto alive = session.lock()) alive->QueueText(std::move(text));
    });
  }

  void Close(std::uint16_t code) override {
    gate_->Post([session = session_, code] {
      if (auto alive = session.lock()) alive->QueueClose(code);
    });
  }

  std::shared_ptr<KeptMessage const> KeepMessage() override {
    if (!gate_->IsCurrentThread()) return nullptr;
    auto alive = session_.lock();
    return alive ? alive->KeepCurrentMessage() : nullptr;
  }

  std::string const& RemoteAddress() const noexcept override { return address_; }

 private:
  std::shared_ptr<WorkerGate> gate_;
  std::weak_ptr<WebSocketSession> session_;
  std::string address_;
};

// Owns the read buffer it was moved out of, and that buffer's room in the run's budget, and
// when released on whatever thread gives both back to its session through the worker's gate.
// Room that finds no session is given back to the budget as it goes.
class SessionKeptMessage final : public KeptMessage {
 public:
  SessionKeptMessage(std::shared_ptr<WorkerGate> gate, std::weak_ptr<WebSocketSession> session,
                     beast::flat_buffer buffer, MessageReservation room)
      : gate_(std::move(gate)), session_(std::move(session)), buffer_(std::move(buffer)), room_(std::move(room)) {}

  ~SessionKeptMessage() override {
    CallShielded([this] {
      gate_->Post([session = session_, buffer = std::move(buffer_), room = std::move(room_)]() mutable {
        if (auto alive = session.lock()) alive->OnKeptMessageReleased(std::move(buffer), std::move(room));
      });
    });
  }

  std::string_view Data() const noexcept override {
    auto const data = buffer_.cdata();
    return {static_cast<char const*>(data.data()), data.size()};
  }

 private:
  std::shared_ptr<WorkerGate> gate_;
  std::weak_ptr<WebSocketSession> session_;
  beast::flat_buffer buffer_;
  MessageReservation room_;
};

// The rule's callbacks are optional, and what they throw is dropped.
template <class Callback, class... Args>
void InvokeIfSet(Callback const& callback, Args&&... args) noexcept {
  if (callback) CallShielded(callback, std::forward<Args>(args)...);
}

constexpr std::uint16_t kCloseNoStatus = 1005;
// Asked of the stream's read size hint, which answers it unchanged while the rest of the
// message is unknown: at its start, or while more frames are to follow.
constexpr std::size_t kLengthUnknown = std::numeric_limits<std::size_t>::max();

}  // namespace

WebSocketSession::WebSocketSession(beast::tcp_stream stream, WebSocketRule const& rule,
                                   std::shared_ptr<Request const> request, Worker& worker, ConnectionSlot slot)
    : worker_(worker),
      rule_(rule),
      ws_(std::move(stream)),
      upgradeRequest_(std::move(request)),
      remoteAddress_(upgradeRequest_->RemoteAddress()),
      stopTimer_(ws_.get_executor()),
      idleTimer_(ws_.get_executor()),
      slot_(std::move(slot)) {}

WebSocketSession::~WebSocketSession() {
  if (opened_ && !finished_) {
    finished_ = true;
    InvokeIfSet(rule_.onClose, handle_, std::string_view("connection dropped"), kCloseAbnormal);
  }
}

void WebSocketSession::Accept(BeastRequest request) {
  slot_.Bind(weak_from_this());
  if (worker_.Stopping()) return CloseSocket();
  request_ = std::move(request);
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.handshake_timeout = kWebSocketHandshakeTimeout;
  // The stream's own idle limit re-arms a timer on every socket read, a system call and a
  // wake-up each time; the session keeps the limit itself with one timer per period instead.
  timeouts.idle_timeout = websocket::stream_base::none();
  beast::get_lowest_layer(ws_).expires_never();
  ws_.set_option(timeouts);
  ws_.read_message_max(static_cast<std::size_t>(rule_.maxMessageBytes));
  ws_.set_option(websocket::stream_base::decorator(
      [request = upgradeRequest_, middleware = worker_.Config().middleware](websocket::response_type& answer) {
        if (!middleware) return;
        Response response(answer.result_int());
        CallShielded([&] { middleware->After(*request, response); });
        for (auto const& field : response.Headers().Fields()) answer.set(field.name, field.value);
      }));
  ws_.async_accept(request_, [self = shared_from_this()](error_code ec) { self->OnAccepted(ec); });
}

void WebSocketSession::OnAccepted(error_code ec) {
  request_ = {};
  if (ec) return CloseSocket();
  opened_ = true;
  handle_ = std::make_shared<SessionHandle>(worker_.Gate(), weak_from_this(), remoteAddress_);
  InvokeIfSet(rule_.onOpen, handle_);
  WatchIdleness();
  ReadNext();
}

void WebSocketSession::CloseForStop() {
  if (finished_) return;
  if (!opened_) return CloseSocket();
  QueueClose(kCloseNormal);
  // A peer that reads nothing would hold the close behind a pending write for ever.
  stopTimer_.expires_after(kWebSocketHandshakeTimeout);
  stopTimer_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec) self->CloseSocket();
  });
}

// The deadline moves with every read, but the timer is only looked at when it fires: it then
// either ends the session or waits again for the rest of the period since the last read. Time
// spent waiting for room to read into is the server's doing, not the peer's silence.
void WebSocketSession::WatchIdleness() {
  lastReadAt_ = std::chrono::steady_clock::now();
  idleTimer_.expires_at(lastReadAt_ + rule_.idleTimeout);
  idleTimer_.async_wait([self = shared_from_this()](error_code ec) { self->OnIdleCheck(ec); });
}

void WebSocketSession::OnIdleCheck(error_code ec) {
  if (ec || finished_) return;
  if (waitingForRoom_) lastReadAt_ = std::chrono::steady_clock::now();
  auto const deadline = lastReadAt_ + rule_.idleTimeout;
  if (std::chrono::steady_clock::now() >= deadline) return Finish(beast::error::timeout);
  idleTimer_.expires_at(deadline);
  idleTimer_.async_wait([self = shared_from_this()](error_code ec) { self->OnIdleCheck(ec); });
}

// ---- reading ------------------------------------------------------------------------------

// Room for all the message can still bring is made before reading on (see MessageBudget), so a
// message once under way never waits for memory; each read then asks for what is left of that
// room, and the stream reads a frame's payload straight into the buffer.
void WebSocketSession::ReadNext() {
  std::size_t const capacity = buffer_.size() + BytesStillToCome();
  if (buffer_.capacity() < capacity && !MakeRoom(capacity)) return;
  std::size_t const wanted = std::min(buffer_.capacity() - buffer_.size(), kWebSocketReadBytes);
  ws_.async_read_some(buffer_.prepare(wanted),
                      [self = shared_from_this()](error_code ec, std::size_t bytes) { self->OnRead(ec, bytes); });
}

// The rest of the message's last frame when that is known; the head of a new message; or, while
// more frames are to follow, as much as the rule lets the message still grow.
std::size_t WebSocketSession::BytesStillToCome() {
  std::size_t const known = ws_.read_size_hint(kLengthUnknown);
  if (known != kLengthUnknown) return known;
  if (!inMessage_) return kWebSocketFirstReadBytes;
  std::size_t const most =
      static_cast<std::size_t>(std::min<std::uint64_t>(rule_.maxMessageBytes, std::numeric_limits<std::size_t>::max()));
  return most - std::min(most, buffer_.size());
}

// False when the connection has to wait; it then holds no more than the bytes it has read of
// its message, and OnRoomGranted reads on.
bool WebSocketSession::MakeRoom(std::size_t capacity) {
  if (spareBuffer_ && spareBuffer_->capacity() >= capacity) {
    MoveIntoSpareBuffer();
    return true;
  }
  ShedRetainedBuffers();
  std::size_t const more = capacity - buffer_.capacity();
  auto granted =
      worker_.Messages().Reserve(remoteAddress_, more, room_.Bytes(),
                                 [gate = worker_.Gate(), session = weak_from_this()](MessageReservation room) {
                                   gate->Post([session, room = std::move(room)]() mutable {
                                     if (auto alive = session.lock()) alive->OnRoomGranted(std::move(room));
                                   });
                                 });
  if (!granted) {
    waitingForRoom_ = true;
    return false;
  }
  GrowBuffer(std::move(*granted));
  return true;
}

void WebSocketSession::OnRoomGranted(MessageReservation room) {
  if (finished_) return;
  waitingForRoom_ = false;
  GrowBuffer(std::move(room));
  ReadNext();
}

// Exactly the capacity the room covers, so the budget counts what is really allocated.
void WebSocketSession::GrowBuffer(MessageReservation room) {
  std::size_t const capacity = buffer_.capacity() + room.Bytes();
  room_.Merge(std::move(room));
  buffer_.max_size(capacity);
  buffer_.reserve(capacity);
}

// A spare buffer that came back while a message began takes the message's first bytes, so a
// stream of messages keeps reusing its buffers instead of allocating one per message.
void WebSocketSession::MoveIntoSpareBuffer() {
  beast::flat_buffer& spare = *spareBuffer_;
  spare.clear();
  spare.commit(net::buffer_copy(spare.prepare(buffer_.size()), buffer_.cdata()));
  buffer_ = std::move(spare);
  spareBuffer_.reset();
  room_.ShrinkTo(buffer_.capacity());
}

void WebSocketSession::ShedRetainedBuffers() {
  spareBuffer_.reset();
  buffer_.shrink_to_fit();
  room_.ShrinkTo(buffer_.capacity());
}

void WebSocketSession::OnRead(error_code ec, std::size_t bytes) {
  buffer_.commit(bytes);
  if (ec) return Finish(ec);
  lastReadAt_ = std::chrono::steady_clock::now();
  inMessage_ = !ws_.is_message_done();
  if (inMessage_) return ReadNext();
  DeliverMessage();
}

void WebSocketSession::DeliverMessage() {
  auto const data = buffer_.cdata();
  std::string_view const message(static_cast<char const*>(data.data()), data.size());
  lastMessageBytes_ = message.size();
  delivering_ = true;
  InvokeIfSet(rule_.onMessage, handle_, message, !ws_.got_text());
  delivering_ = false;
  if (keptNow_) {
    keptNow_.reset();
    buffer_ = spareBuffer_ ? std::move(*spareBuffer_) : beast::flat_buffer();
    spareBuffer_.reset();
  }
  buffer_.consume(buffer_.size());
  KeepOnlyBuffersWorthReusing();
  if (MustPauseReading()) {
    readPaused_ = true;
    return;
  }
  ReadNext();
}

std::shared_ptr<KeptMessage const> WebSocketSession::KeepCurrentMessage() {
  if (!delivering_) return nullptr;
  if (!keptNow_) {
    MessageReservation room = room_.Split(buffer_.capacity());
    keptNow_ =
        std::make_shared<SessionKeptMessage>(worker_.Gate(), weak_from_this(), std::move(buffer_), std::move(room));
    ++keptMessages_;
  }
  return keptNow_;
}

void WebSocketSession::OnKeptMessageReleased(beast::flat_buffer buffer, MessageReservation room) {
  --keptMessages_;
  buffer.clear();
  // One waiting for room keeps what it holds as it asked; others' waiting comes before reuse.
  if (!spareBuffer_ && !finished_ && !waitingForRoom_ && WorthReusing(buffer) && !worker_.Messages().HasWaiters()) {
    spareBuffer_.emplace(std::move(buffer));
    room_.Merge(std::move(room));
  }
  ResumeReadingIfDrained();
}

// A stream of messages of one size keeps reusing its buffers; after a smaller message (the end
// of an upload, say) the large ones go, so a connection gone quiet holds next to nothing.
void WebSocketSession::KeepOnlyBuffersWorthReusing() {
  if (!WorthReusing(buffer_)) buffer_ = beast::flat_buffer();
  if (spareBuffer_ && !WorthReusing(*spareBuffer_)) spareBuffer_.reset();
  room_.ShrinkTo(buffer_.capacity() + (spareBuffer_ ? spareBuffer_->capacity() : 0));
}

bool WebSocketSession::WorthReusing(beast::flat_buffer const& buffer) const noexcept {
  return buffer.capacity() <= 2 * lastMessageBytes_ + kWebSocketFirstReadBytes;
}

// Too many replies waiting to go out, or too many messages held by the handler.
bool WebSocketSession::MustPauseReading() const noexcept {
  return queue_.size() >= kMaxUnsentReplies || keptMessages_ >= kMaxKeptMessages;
}

// Reading stops while too many replies wait (see OnRead) and goes on once all have gone out and
// the handler holds fewer messages than the limit.
void WebSocketSession::ResumeReadingIfDrained() {
  if (!readPaused_ || !queue_.empty() || keptMessages_ >= kMaxKeptMessages || finished_) return;
  readPaused_ = false;
  ReadNext();
}

// ---- writing ------------------------------------------------------------------------------

void WebSocketSession::QueueText(std::string text) {
  if (finished_ || closeQueued_) return;
  queue_.push_back(Outgoing{std::move(text), std::nullopt});
  worker_.Ledger().NoteReplyBacklog(queue_.size());
  WriteNext();
}

void WebSocketSession::QueueClose(std::uint16_t code) {
  if (finished_ || closeQueued_ || !opened_) return;
  closeQueued_ = true;
  queue_.push_back(Outgoing{{}, code});
  WriteNext();
}

void WebSocketSession::WriteNext() {
  if (writing_ || queue_.empty() || finished_) return;
  writing_ = true;
  Outgoing const& next = queue_.front();
  if (next.closeCode) {
    ourCloseCode_ = *next.closeCode;
    ws_.async_close(websocket::close_reason(*next.closeCode),
                    [self = shared_from_this()](error_code ec) { self->OnWritten(ec); });
    return;
  }
  ws_.text(true);
  ws_.async_write(net::buffer(next.text),
                  [self = shared_from_this()](error_code ec, std::size_t) { self->OnWritten(ec); });
}

void WebSocketSession::OnWritten(error_code ec) {
  writing_ = false;
  if (ec) {
    queue_.clear();
    // A running read loop sees the same failure and ends the session; a paused one cannot.
    if (readPaused_ || waitingForRoom_) Finish(ec);
    return;
  }
  bool const closeDone = queue_.front().closeCode.has_value();
  queue_.pop_front();
  // A read loop ends a session whose closing handshake is done; one waiting for room has none.
  if (closeDone && waitingForRoom_) return Finish(websocket::error::closed);
  ResumeReadingIfDrained();
  WriteNext();
}

// ---- ending -------------------------------------------------------------------------------

void WebSocketSession::Finish(error_code ec) {
  if (finished_) return;
  finished_ = true;
  queue_.clear();
  stopTimer_.cancel();
  idleTimer_.cancel();

  std::uint16_t code = kCloseAbnormal;
  std::string reason;
  if (ec == websocket::error::message_too_big) {
    code = kCloseMessageTooBig;
    reason = "message too big";
  } else if (ourCloseCode_) {
    code = *ourCloseCode_;
  } else if (ec == websocket::error::closed) {
    auto const& peer = ws_.reason();
    code = peer.code == websocket::close_code::none ? kCloseNoStatus : static_cast<std::uint16_t>(peer.code);
    reason.assign(peer.reason.data(), peer.reason.size());
  } else {
    reason = ec.message();
  }
  CloseSocket();
  InvokeIfSet(rule_.onClose, handle_, std::string_view(reason), code);
}

void WebSocketSession::CloseSocket() noexcept {
  auto& lowest = beast::get_lowest_layer(ws_);
  error_code ignored;
  lowest.socket().shutdown(tcp::socket::shutdown_both, ignored);
  lowest.close();
}

}  // namespace WebAccess::Http::detail
