// Writes a response whose body comes from a StreamReader: the head together with the first
// kChunkBytes piece, then one piece after another, asking the progress callback before each
// read, before every send attempt and after each piece. A body that names its file has its
// later pieces sent from that file in the kernel, piece by piece under the same rules. While a
// body longer than one piece streams, the kernel joins the pieces into full segments; its end
// sends the last of them at once.
#pragma once

#include "web/http/detail/BufferSender.h"
#include "web/http/detail/ResponseSink.h"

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
class StreamedBodyWriter {
 public:
  enum class Outcome { Complete, Failed };
  using Done = std::function<void(Outcome)>;

  explicit StreamedBodyWriter(BufferSender& sender) : sender_(sender) {}

  // headOnly: answer to HEAD, the head is sent and the body is not.
  void Start(std::string head, StreamCallbacks callbacks, bool headOnly, std::shared_ptr<void> owner, Done done);

 private:
  void OnHeadSent(boost::system::error_code ec);
  void Continue();
  void OnChunkSent(boost::system::error_code ec, std::size_t got);
  bool ChunkWent(std::size_t got);
  void FailAfterHead();
  void Finish(Outcome outcome);
  bool Proceed(std::uint64_t bytesSent);
  bool SendsFromFile() const;
  bool Coalesces() const;
  std::size_t Read(std::size_t capacity);

  BufferSender& sender_;
  std::string head_;
  StreamCallbacks callbacks_;
  bool headOnly_ = false;
  std::uint64_t sent_ = 0;
  std::vector<char> chunk_;
  std::shared_ptr<void> owner_;
  Done done_;
};

}  // namespace WebAccess::Http::detail
