// Guards every request that reached a route: the request must name this machine (so a page
// of another site cannot reach the share through a re-pointed DNS name), must come from a
// page of this share or from no page at all, and must carry the session credential when a
// password is set. Adds the security headers to every answer.
//
// With a password, a request let through on the credential gets the session cookie with its
// answer; a refused answer never carries it, so the answer to a guess is the same whether the
// guess was right or wrong. The upload socket's handshake may bring the cookie instead of the
// credential. Pages always need the credential itself; the cookie only lets a browser that
// signed in earlier in the run past the throttle's pauses, which another client on its address
// may have caused.
//
// Threads: the fields are set before the server runs and only read while it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http/Middleware.h"
#include "web/http/Request.h"
#include "web/http/Response.h"
#include "web/server/SessionCookie.h"
#include "web/server/SignInCredential.h"
#include "web/server/SignInThrottle.h"

namespace WebAccess {

class AccessMiddleware final : public Http::Middleware {
 public:
  // Host names besides IP literals and "localhost" that name this machine: its own host name,
  // with and without ".local". Empty entries are ignored.
  explicit AccessMiddleware(std::vector<std::string> ownHostNames = DefaultHostNames());

  // Switches sign-in on for a non-empty password, with a new session cookie for the share's port
  // that admits WebSocket handshakes for socketPath only. Called before the server runs.
  void RequirePassword(std::string_view passwordUtf8, std::string socketPath, std::uint16_t port);
  // Slows down wrong credentials per client address; none means unthrottled.
  std::shared_ptr<SignInThrottle> signInThrottle;

  void Before(const Http::Request& request, Http::Response& response) override;
  void After(const Http::Request& request, Http::Response& response) override;

  bool IsSameOrigin(const Http::Request& request) const;
  // The request carries the password's credential (or no password is set).
  bool IsAuthorized(const Http::Request& request) const;
  // The request carries this run's session cookie: its browser signed in earlier in the run.
  bool CarriesSessionCookie(const Http::Request& request) const;
  // False for a "Host" that names some other machine; a request without "Host" passes.
  bool IsOwnHost(const Http::Request& request) const;
  static void RespondUnauthorized(Http::Response& response);

  static std::vector<std::string> DefaultHostNames();

 private:
  // True when the request may go on; otherwise the response has been ended.
  bool CheckSignIn(const Http::Request& request, Http::Response& response) const;
  bool IsSocketHandshake(const Http::Request& request) const;
  bool IsSameSite(const Http::Request& request) const { return IsOwnHost(request) && IsSameOrigin(request); }

  std::vector<std::string> ownHostNames_;
  SignInCredential credential_;
  std::optional<SessionCookie> sessionCookie_;
  std::string socketPath_;
};

}  // namespace WebAccess
