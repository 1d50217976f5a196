// Writes a response whose body comes from a StreamReader: the head together with the first
// kChunkBytes piece, then one piece after another, asking the progress callback before each
// read, before every send attempt and after each piece. A body that names its file has its
// later pieces sent from that file in the kernel, piece by piece under the same rules. While a
// body longer than one piece streams, the kernel joins the pieces into full segments; its end
// sends the last of them at once. A long body sent from its file goes on in the worker's lane
// (CarriedStream) under the same rules, and the outcome comes back here.
#pragma once

#include "web/http/detail/BufferSender.h"
#include "web/http/detail/LooseSocket.h"
#include "web/http/detail/ResponseSink.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WebAccess::Http::detail {

// Belongs to one connection and runs on its worker's thread only. It holds the reader and the
// progress callback from Start() until the transfer ends and releases them right after telling
// the connection the outcome, so whatever those callbacks own (a transfer's registry row) goes
// away with the transfer, whoever else still holds the response.
class Worker;

class StreamedBodyWriter {
 public:
  enum class Outcome { Complete, Failed };
  using Done = std::function<void(Outcome)>;

  StreamedBodyWriter(BufferSender& sender, Worker& worker) : sender_(sender), worker_(worker) {}

  // headOnly: answer to HEAD, the head is sent and the body is not.
  void Start(std::string head, StreamCallbacks callbacks, bool headOnly, std::shared_ptr<void> owner, Done done);
  // Goes on with a body whose head and first `sent` bytes another writer has sent.
  void Resume(StreamCallbacks callbacks, std::uint64_t sent, std::shared_ptr<void> owner, Done done);
  // The connection closes while its body streams in the lane: the lane is told to end it, and
  // the outcome, when it comes back, is dropped. Returns the owner this writer held, for the
  // caller to let go of last.
  std::shared_ptr<void> Abandon() noexcept;

 private:
  void OnHeadSent(boost::system::error_code ec);
  void Continue();
  void OnChunkSent(boost::system::error_code ec, std::size_t got);
  bool ChunkWent(std::size_t got);
  void FailAfterHead();
  void Finish(Outcome outcome);
  bool Proceed(std::uint64_t bytesSent);
  bool SendsFromFile() const;
  bool HandsOver() const;
  void HandOver();
  void OnHandedBack(Outcome outcome, LooseSocket socket);
  bool Coalesces() const;
  std::size_t Read(std::size_t capacity);

  BufferSender& sender_;
  Worker& worker_;
  std::string head_;
  StreamCallbacks callbacks_;
  bool headOnly_ = false;
  std::uint64_t sent_ = 0;
  std::vector<char> chunk_;
  std::shared_ptr<void> owner_;
  Done done_;
  // Set while the body streams in the lane; shared with the callbacks carried there.
  std::shared_ptr<std::atomic<bool>> abandoned_;
  // The socket could not leave this event loop; the body stays here.
  bool staysHere_ = false;
};

}  // namespace WebAccess::Http::detail
