// The rest of a file body that another worker handed to this one, the lane: long downloads
// stream here so that the worker the connection belongs to stays free for short requests
// (pages, small files) instead of making them wait behind the pieces of every download it
// started. The connection itself stays with its own worker, which gets the socket back when
// the body has ended.
#pragma once

#include "web/http/detail/BufferSender.h"
#include "web/http/detail/LooseSocket.h"
#include "web/http/detail/ResponseSink.h"
#include "web/http/detail/StreamedBodyWriter.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace WebAccess::Http::detail {

class Worker;

// Ownership and threads: created and run on the lane's thread only, kept alive by its pending
// handlers. The callbacks handed over with the body are called there and released there right
// after the outcome has been handed back (as the connection's own writer would release them).
// Stopping the lane ends the body like stopping its own worker would; the connection's worker
// ends it early by making the progress callback answer false.
class CarriedStream : public std::enable_shared_from_this<CarriedStream> {
 public:
  // Called on the lane's thread with the outcome and the socket, which the connection's worker
  // takes back (or closes, when it has closed the connection meanwhile).
  using HandBack = std::function<void(StreamedBodyWriter::Outcome, LooseSocket)>;

  CarriedStream(Worker& lane, HandBack handBack);
  ~CarriedStream();
  CarriedStream(CarriedStream const&) = delete;
  CarriedStream& operator=(CarriedStream const&) = delete;

  // Sends the body from byte `sent` on.
  void Start(LooseSocket socket, StreamCallbacks callbacks, std::uint64_t sent);

 private:
  void OnBodyEnded(StreamedBodyWriter::Outcome outcome);

  Worker& lane_;
  boost::asio::ip::tcp::socket socket_;
  BufferSender sender_;
  StreamedBodyWriter writer_;
  HandBack handBack_;
};

}  // namespace WebAccess::Http::detail
