// The one global middleware of an Application: a hook before the route handler and one after it.
#pragma once

namespace WebAccess::Http {

class Request;
class Response;

// Both hooks run on the connection's worker thread, for many connections at once; an
// implementation that keeps state guards it itself.
class Middleware {
 public:
  virtual ~Middleware() = default;

  // Runs for every request that matched a route (WebSocket upgrades included), before the
  // handler. Ending the response here answers the request; the handler is not called.
  virtual void Before(Request const& request, Response& response) = 0;
  // Runs for every response the hook above saw, and for the framework's own 404 and 405
  // answers, right before the response is written.
  virtual void After(Request const& request, Response& response) = 0;
};

}  // namespace WebAccess::Http
