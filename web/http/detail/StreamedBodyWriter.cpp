#include "web/http/detail/StreamedBodyWriter.h"

#include "web/http/Limits.h"
#include "web/http/detail/CarriedStream.h"
#include "web/http/detail/Shield.h"
#include "web/http/detail/Worker.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <array>

namespace WebAccess::Http::detail {

namespace net = boost::asio;
using boost::system::error_code;

namespace {

// Pieces sent in one turn of the event loop while the socket takes them at once; then the other
// connections of the worker get their turn. 1 MiB a turn: on loopback that is well under a
// millisecond of the worker, and the turn itself (a post and an epoll_wait) stays a small part
// of the piece's cost.
constexpr unsigned kChunksPerTurn = 64;

// What is left of a body when it is worth handing to the lane: the hand-over costs two
// descriptor moves between event loops, a few microseconds against milliseconds of sending.
constexpr std::uint64_t kHandOverBytes = 4 * 1024 * 1024;

}  // namespace

void StreamedBodyWriter::Start(std::string head, StreamCallbacks callbacks, bool headOnly, std::shared_ptr<void> owner,
                               Done done) {
  head_ = std::move(head);
  callbacks_ = std::move(callbacks);
  headOnly_ = headOnly;
  sent_ = 0;
  owner_ = std::move(owner);
  done_ = std::move(done);
  abandoned_.reset();
  staysHere_ = false;
  if (!headOnly_ && callbacks_.body.length > 0) {
    chunk_.resize(kChunkBytes);
    if (Coalesces()) sender_.CoalesceWrites(true);
    return Continue();
  }
  std::array<net::const_buffer, 1> const headAlone{net::buffer(head_)};
  bool const sentNow = sender_.Send(
      headAlone, [this](std::size_t) { return Proceed(0); }, owner_, [this](error_code ec) { OnHeadSent(ec); });
  if (sentNow) OnHeadSent({});
}

void StreamedBodyWriter::Resume(StreamCallbacks callbacks, std::uint64_t sent, std::shared_ptr<void> owner, Done done) {
  head_.clear();
  callbacks_ = std::move(callbacks);
  headOnly_ = false;
  sent_ = sent;
  owner_ = std::move(owner);
  done_ = std::move(done);
  abandoned_.reset();
  staysHere_ = false;
  if (Coalesces()) sender_.CoalesceWrites(true);
  Continue();
}

void StreamedBodyWriter::OnHeadSent(error_code ec) {
  Finish(ec ? Outcome::Failed : Outcome::Complete);
}

// The head, while unsent, goes out in the same write as the first piece; progress counts only
// body bytes.
void StreamedBodyWriter::Continue() {
  for (unsigned turn = 0; turn < kChunksPerTurn; ++turn) {
    std::uint64_t const length = callbacks_.body.length;
    if (sent_ >= length) return Finish(Outcome::Complete);
    if (!Proceed(sent_)) return Finish(Outcome::Failed);
    std::size_t const wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, length - sent_));
    if (SendsFromFile()) {
      if (HandsOver()) return HandOver();
      auto const poll = [this](std::size_t accepted) { return Proceed(sent_ + accepted); };
      if (!sender_.SendFromFile(*callbacks_.body.file, sent_, wanted, poll, owner_,
                                [this, wanted](error_code ec) { OnChunkSent(ec, wanted); }))
        return;
      if (!ChunkWent(wanted)) return;
      continue;
    }
    std::size_t const got = Read(wanted);
    if (got == 0 || got > wanted) return FailAfterHead();

    std::size_t const headBytes = head_.size();
    std::array<net::const_buffer, 2> const parts{net::buffer(head_), net::buffer(chunk_.data(), got)};
    auto const poll = [this, headBytes](std::size_t accepted) {
      return Proceed(sent_ + (accepted > headBytes ? accepted - headBytes : 0));
    };
    if (!sender_.Send(parts, poll, owner_, [this, got](error_code ec) { OnChunkSent(ec, got); })) return;
    if (!ChunkWent(got)) return;
  }
  net::post(sender_.Executor(), [this, owner = owner_] { Continue(); });
}

// The first piece goes through the reader, so that it leaves in one write with the head; the
// pieces after it go from the file in the kernel where the system can.
bool StreamedBodyWriter::SendsFromFile() const {
  return Platform::File::kSendsToSocket && callbacks_.body.file && head_.empty() && sent_ > 0;
}

bool StreamedBodyWriter::HandsOver() const {
  return !staysHere_ && worker_.Lane() != nullptr && callbacks_.body.length - sent_ >= kHandOverBytes;
}

// From here on the lane asks the progress callback; once this writer has been abandoned it
// answers false there, which ends the body within one retry interval.
void StreamedBodyWriter::HandOver() {
  LooseSocket socket = sender_.ReleaseSocket();
  if (!socket.Holds()) {
    staysHere_ = true;
    return Continue();
  }
  abandoned_ = std::make_shared<std::atomic<bool>>(false);
  worker_.NoteBodyCarriedAway();
  StreamCallbacks carried = std::move(callbacks_);
  callbacks_ = StreamCallbacks{};
  carried.progress = [abandoned = abandoned_, progress = std::move(carried.progress)](std::uint64_t sent) {
    return !abandoned->load(std::memory_order_acquire) && (!progress || progress(sent));
  };
  std::weak_ptr<void> const owner = owner_;
  auto handBack = [this, owner, gate = worker_.Gate()](Outcome outcome, LooseSocket socket) {
    gate->Post([this, owner, outcome, socket = std::move(socket)]() mutable {
      auto const alive = owner.lock();
      if (alive) OnHandedBack(outcome, std::move(socket));
    });
  };
  worker_.Lane()->Carry(std::move(socket), std::move(carried), sent_, std::move(handBack));
}

void StreamedBodyWriter::OnHandedBack(Outcome outcome, LooseSocket socket) {
  if (!abandoned_ || abandoned_->load(std::memory_order_acquire)) return;
  abandoned_.reset();
  worker_.NoteBodyBack();
  if (!sender_.AdoptSocket(std::move(socket))) outcome = Outcome::Failed;
  Finish(outcome);
}

std::shared_ptr<void> StreamedBodyWriter::Abandon() noexcept {
  if (!abandoned_ || abandoned_->load(std::memory_order_acquire)) return nullptr;
  abandoned_->store(true, std::memory_order_release);
  worker_.NoteBodyBack();
  done_ = nullptr;
  return std::move(owner_);
}

// Pieces of a body longer than one go out in full segments, not one packet per 16 KiB write:
// on loopback that is a fifth of a download's CPU.
bool StreamedBodyWriter::Coalesces() const {
  return !headOnly_ && callbacks_.body.length > kChunkBytes;
}

// A reader that fails at once still lets the head go out, so the client sees a body shorter
// than announced rather than no answer at all.
void StreamedBodyWriter::FailAfterHead() {
  if (head_.empty()) return Finish(Outcome::Failed);
  std::array<net::const_buffer, 1> const headAlone{net::buffer(head_)};
  bool const sentNow = sender_.Send(
      headAlone, [this](std::size_t) { return Proceed(0); }, owner_, [this](error_code) { Finish(Outcome::Failed); });
  if (sentNow) Finish(Outcome::Failed);
}

void StreamedBodyWriter::OnChunkSent(error_code ec, std::size_t got) {
  if (ec) return Finish(Outcome::Failed);
  if (ChunkWent(got)) Continue();
}

// False when the transfer has ended here.
bool StreamedBodyWriter::ChunkWent(std::size_t got) {
  head_.clear();
  sent_ += got;
  if (Proceed(sent_)) return true;
  Finish(Outcome::Failed);
  return false;
}

void StreamedBodyWriter::Finish(Outcome outcome) {
  if (Coalesces()) sender_.CoalesceWrites(false);
  StreamCallbacks released = std::move(callbacks_);
  callbacks_ = StreamCallbacks{};
  auto owner = std::move(owner_);
  auto done = std::move(done_);
  done_ = nullptr;
  head_.clear();
  chunk_ = {};
  done(outcome);
  // `released` goes here, after the connection has closed or moved on.
}

bool StreamedBodyWriter::Proceed(std::uint64_t bytesSent) {
  return !callbacks_.progress || CallShieldedOr(false, callbacks_.progress, bytesSent);
}

std::size_t StreamedBodyWriter::Read(std::size_t capacity) {
  if (!callbacks_.body.reader) return 0;
  return CallShieldedOr(std::size_t{0}, callbacks_.body.reader, chunk_.data(), capacity);
}

}  // namespace WebAccess::Http::detail
