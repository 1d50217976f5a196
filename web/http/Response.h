// The answer to one request: status, headers and either a body text or a streamed body. Handlers
// fill it and call End(), at once or later from any thread.
#pragma once

#include "web/http/HeaderList.h"
#include "web/http/StreamedBody.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace WebAccess::Http {

namespace detail {
class ResponseSink;
struct ResponseAccess;
}  // namespace detail

// Ownership and threads: the framework creates each response in a std::shared_ptr and hands it to
// the route handler. Until End() the response belongs to whoever holds it and is not synchronised:
// fill it from one thread at a time. End() may be called from any thread; it passes the response
// to its connection's own thread, where the after hook runs and it is written. Do not touch it
// after End(). A response whose last reference goes away without End() releases everything it
// holds (its callbacks included) and its connection answers 500 instead, or nothing when the
// connection is already gone. A Response constructed directly (tests, refusals) has no
// connection; End() then only marks it ended.
class Response : public std::enable_shared_from_this<Response> {
 public:
  Response();
  explicit Response(int status);
  ~Response();
  Response(Response const&) = delete;
  Response& operator=(Response const&) = delete;

  void SetStatus(int status) noexcept { status_ = status; }
  int Status() const noexcept { return status_; }

  // Replaces any earlier value of this header; CR and LF are removed from name and value.
  void SetHeader(std::string_view name, std::string_view value);
  std::string_view Header(std::string_view name) const noexcept { return headers_.Get(name); }
  HeaderList const& Headers() const noexcept { return headers_; }

  // "Content-Length" is computed from the body when the response is written.
  void SetBody(std::string body) { body_ = std::move(body); }
  void AppendBody(std::string_view text) { body_.append(text); }
  std::string const& Body() const noexcept { return body_; }

  // Clears any progress callback, stores the streamed body, sets status 200, "Content-Length"
  // to length in decimal and "Content-Type" to contentType.
  void SetStreamBody(std::string label, std::uint64_t length, StreamReader reader, std::string_view contentType);
  // The open file the streamed body reads from its start (see StreamedBody::file); set it after
  // SetStreamBody.
  void SetStreamFile(std::shared_ptr<const Platform::File> file) { stream_.file = std::move(file); }
  // Kept apart from the streamed body; set it after SetStreamBody.
  void SetProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }
  bool IsStreamed() const noexcept { return !stream_.label.empty(); }
  StreamedBody const& Stream() const noexcept { return stream_; }
  ProgressCallback const& Progress() const noexcept { return progress_; }

  // Completes the response; later calls do nothing.
  void End();
  bool IsEnded() const noexcept { return ended_.load(std::memory_order_acquire); }
  // False once the connection this response would go out on has closed (the client hung up, or
  // the server stopped): work for it can be skipped. True while open, and for a response without
  // a connection. Cheap, from any thread.
  bool ClientConnected() const noexcept;

 private:
  friend struct detail::ResponseAccess;

  int status_ = 200;
  HeaderList headers_;
  std::string body_;
  StreamedBody stream_;
  ProgressCallback progress_;
  std::atomic<bool> ended_{false};
  std::shared_ptr<detail::ResponseSink> sink_;
};

}  // namespace WebAccess::Http
