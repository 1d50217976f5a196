#include "web/http/detail/StreamedBodyWriter.h"

#include "web/http/Limits.h"
#include "web/http/detail/Shield.h"

#include <algorithm>

namespace WebAccess::Http::detail {

namespace net = boost::asio;
using boost::system::error_code;

void StreamedBodyWriter::Start(std::string head, StreamCallbacks callbacks, bool headOnly, std::shared_ptr<void> owner,
                               Done done) {
  head_ = std::move(head);
  callbacks_ = std::move(callbacks);
  headOnly_ = headOnly;
  sent_ = 0;
  owner_ = std::move(owner);
  done_ = std::move(done);
  sender_.Send(
      {net::buffer(head_)}, [this](std::size_t) { return Proceed(0); }, owner_,
      [this](error_code ec) { OnHeadSent(ec); });
}

void StreamedBodyWriter::OnHeadSent(error_code ec) {
  if (ec) return Finish(Outcome::Failed);
  if (headOnly_) return Finish(Outcome::Complete);
  chunk_.resize(kChunkBytes);
  NextChunk();
}

void StreamedBodyWriter::NextChunk() {
  std::uint64_t const length = callbacks_.body.length;
  if (sent_ >= length) return Finish(Outcome::Complete);
  if (!Proceed(sent_)) return Finish(Outcome::Failed);
  std::size_t const wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, length - sent_));
  std::size_t const got = Read(wanted);
  if (got == 0 || got > wanted) return Finish(Outcome::Failed);
  sender_.Send(
      {net::buffer(chunk_.data(), got)}, [this](std::size_t accepted) { return Proceed(sent_ + accepted); }, owner_,
      [this, got](error_code ec) { OnChunkSent(ec, got); });
}

void StreamedBodyWriter::OnChunkSent(error_code ec, std::size_t got) {
  if (ec) return Finish(Outcome::Failed);
  sent_ += got;
  if (!Proceed(sent_)) return Finish(Outcome::Failed);
  NextChunk();
}

void StreamedBodyWriter::Finish(Outcome outcome) {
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
