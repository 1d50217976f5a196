// The cookie that admits a signed-in browser's upload socket. Some engines send their Basic
// credentials with page requests but not with a WebSocket handshake; every answer to a
// signed-in request hands out this cookie, and the handshake may bring it instead.
//
// One random value per sharing run (the middleware that holds it is rebuilt at every start),
// so the cookie dies when sharing stops or starts again with another password. HttpOnly keeps
// it from scripts; SameSite=Strict keeps other sites' pages from sending it.
//
// Threads: built before the server runs and only read while it runs.
#pragma once

#include <string>
#include <string_view>

#include "web/http/Request.h"

namespace WebAccess {

class SessionCookie {
 public:
  static constexpr std::string_view kName = "qmSession";

  // A fresh value of 256 random bits.
  SessionCookie();
  // A given value (tests).
  explicit SessionCookie(std::string value) : value_(std::move(value)) {}

  // The "Set-Cookie" value that hands the cookie out.
  std::string SetCookieValue() const;
  // Whether one of the request's cookies of this name holds the value, compared in constant time.
  bool IsCarriedBy(const Http::Request& request) const;

 private:
  std::string value_;
};

}  // namespace WebAccess
