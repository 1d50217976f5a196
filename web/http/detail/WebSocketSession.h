// One WebSocket connection after the upgrade: the opening handshake, a read loop that gathers
// each message and hands it to the rule, one outstanding write with the rest queued (reading
// pauses while the queue is full), an idle limit, and one place that ends it. The memory its
// messages take is reserved from the run's budget before it is read into (see MessageBudget).
#pragma once

#include "web/http/WebSocket.h"
#include "web/http/detail/HandshakeStream.h"
#include "web/http/detail/MessageBudget.h"
#include "web/http/detail/Wire.h"
#include "web/http/detail/Worker.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace WebAccess::Http::detail {

// Ownership and threads: the session owns itself through the handlers pending on its worker's
// event loop and runs on that thread only. The handle given to the rule's callbacks holds a weak
// reference and posts SendText and Close through the worker's gate, so it is safe to call from
// any thread and after the session has gone. The close callback runs exactly once for a session
// that opened: from Finish(), which every ending passes through, or from the destructor if the
// event loop is torn down first.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession>, public Closable {
 public:
  // The request is the upgrade's, for the after hook that sees the handshake answer.
  WebSocketSession(boost::beast::tcp_stream stream, WebSocketRule const& rule, std::shared_ptr<Request const> request,
                   Worker& worker, ConnectionSlot slot);
  ~WebSocketSession() override;

  void Accept(BeastRequest request);
  void CloseForStop() override;

  void QueueText(std::string text);
  void QueueClose(std::uint16_t code);
  // The message being delivered, moved out of the read buffer; null outside delivery.
  std::shared_ptr<KeptMessage const> KeepCurrentMessage();
  // A kept message was released; its buffer and its room come back for reuse.
  void OnKeptMessageReleased(boost::beast::flat_buffer buffer, MessageReservation room);
  // The room a read waited for was granted.
  void OnRoomGranted(MessageReservation room);

 private:
  struct Outgoing {
    std::string text;
    std::optional<std::uint16_t> closeCode;
  };

  void OnAccepted(boost::system::error_code ec);
  void ReadNext();
  std::size_t BytesStillToCome();
  bool MakeRoom(std::size_t capacity);
  void GrowBuffer(MessageReservation room);
  void MoveIntoSpareBuffer();
  void ShedRetainedBuffers();
  void KeepOnlyBuffersWorthReusing();
  bool WorthReusing(boost::beast::flat_buffer const& buffer) const noexcept;
  void OnRead(boost::system::error_code ec, std::size_t bytes);
  void DeliverMessage();
  void WatchIdleness();
  void OnIdleCheck(boost::system::error_code ec);
  void ResumeReadingIfDrained();
  bool MustPauseReading() const noexcept;
  void WriteNext();
  void OnWritten(boost::system::error_code ec);
  void Finish(boost::system::error_code ec);
  void CloseSocket() noexcept;

  Worker& worker_;
  WebSocketRule const& rule_;
  boost::beast::websocket::stream<HandshakeStream> ws_;
  // Covers the capacity of buffer_ and spareBuffer_ (a kept message takes its buffer's share);
  // declared first so that it is given back after they are freed.
  MessageReservation room_;
  boost::beast::flat_buffer buffer_;
  // A released kept message's buffer, for the next read to fill without a new allocation.
  std::optional<boost::beast::flat_buffer> spareBuffer_;
  bool inMessage_ = false;
  bool waitingForRoom_ = false;
  std::size_t lastMessageBytes_ = 0;
  std::shared_ptr<KeptMessage const> keptNow_;
  std::size_t keptMessages_ = 0;
  bool delivering_ = false;
  BeastRequest request_;
  std::shared_ptr<Request const> upgradeRequest_;
  std::string remoteAddress_;
  WebSocketHandle handle_;
  std::deque<Outgoing> queue_;
  bool writing_ = false;
  bool readPaused_ = false;
  bool closeQueued_ = false;
  bool opened_ = false;
  bool finished_ = false;
  std::optional<std::uint16_t> ourCloseCode_;
  boost::asio::steady_timer stopTimer_;
  boost::asio::steady_timer idleTimer_;
  std::chrono::steady_clock::time_point lastReadAt_;
  ConnectionSlot slot_;
};

}  // namespace WebAccess::Http::detail
