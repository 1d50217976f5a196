// Guards every request that reached a route: the request must name this machine (so a page
// of another site cannot reach the share through a re-pointed DNS name), must come from a
// page of this share or from no page at all, and must carry the session credential when a
// password is set. Adds the security headers to every answer.
//
// Threads: the fields are set before the server runs and only read while it runs.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/http/Middleware.h"
#include "web/http/Request.h"
#include "web/http/Response.h"
#include "web/server/SignInThrottle.h"

namespace WebAccess {

class AccessMiddleware final : public Http::Middleware {
 public:
  // Host names besides IP literals and "localhost" that name this machine: its own host name,
  // with and without ".local". Empty entries are ignored.
  explicit AccessMiddleware(std::vector<std::string> ownHostNames = DefaultHostNames());

  // The exact "Authorization" value a request must carry; empty switches sign-in off.
  std::string expectedAuthorization;
  // Slows down wrong credentials per client address; none means unthrottled.
  std::shared_ptr<SignInThrottle> signInThrottle;

  void Before(const Http::Request& request, Http::Response& response) override;
  void After(const Http::Request& request, Http::Response& response) override;

  bool IsSameOrigin(const Http::Request& request) const;
  bool IsAuthorized(const Http::Request& request) const;
  // False for a "Host" that names some other machine; a request without "Host" passes.
  bool IsOwnHost(const Http::Request& request) const;
  static void RespondUnauthorized(Http::Response& response);

  static std::vector<std::string> DefaultHostNames();

 private:
  // True when the request may go on; otherwise the response has been ended.
  bool CheckSignIn(const Http::Request& request, Http::Response& response) const;
  bool IsSameSite(const Http::Request& request) const { return IsOwnHost(request) && IsSameOrigin(request); }

  std::vector<std::string> ownHostNames_;
};

// "Basic " and the Base64 form of "share:" followed by the password's UTF-8 bytes; empty for
// an empty password.
std::string MakeExpectedAuthorization(std::string_view passwordUtf8);

}  // namespace WebAccess
