// The link from a Response to the connection that will write it. Free of Asio so that
// Response.cpp stays light; the connection side implements it.
#pragma once

#include "web/http/Response.h"

#include <memory>
#include <utility>

namespace WebAccess::Http::detail {

// Every call may come from any thread; implementations only post to the connection's thread.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual void Deliver(std::shared_ptr<Response> response) = 0;
  // The response went away without End().
  virtual void Abandon() noexcept = 0;
  // False once the connection is known to have closed; cheap (no lock, no post).
  virtual bool ClientConnected() const noexcept = 0;
};

struct StreamCallbacks {
  StreamedBody body;
  ProgressCallback progress;
};

// What the framework does to a response that handlers must not.
struct ResponseAccess {
  static void AttachSink(Response& response, std::shared_ptr<ResponseSink> sink) { response.sink_ = std::move(sink); }

  // Turns whatever a failed hook or handler left into an empty answer with this status.
  static void Reset(Response& response, int status) {
    TakeStream(response);
    response.status_ = status;
    response.headers_ = HeaderList{};
    response.body_.clear();
  }

  // Moves the reader and progress callback out, so that they are released when the writer is
  // done with them, however long anyone else keeps the response.
  static StreamCallbacks TakeStream(Response& response) {
    StreamCallbacks taken{std::move(response.stream_), std::move(response.progress_)};
    response.stream_ = StreamedBody{};
    response.progress_ = nullptr;
    return taken;
  }
};

}  // namespace WebAccess::Http::detail
