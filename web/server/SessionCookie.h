// The cookie that admits a signed-in browser's upload socket. Some engines send their Basic
// credentials with page requests but not with a WebSocket handshake; every answer to a
// signed-in request hands out this cookie, and the handshake may bring it instead.
//
// One random value per sharing run (the middleware that holds it is rebuilt at every start),
// so the cookie dies when sharing stops or starts again with another password. HttpOnly keeps
// it from scripts; SameSite=Strict keeps other sites' pages from sending it. Browsers keep
// cookies per host name whatever the port, so the name carries the port: two shares on one
// machine would otherwise overwrite each other's cookie.
//
// Threads: built before the server runs and only read while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "web/http/Request.h"

namespace WebAccess {

class SessionCookie {
 public:
  // A fresh value of 256 random bits, named for the share's port: "qmSession-9001".
  explicit SessionCookie(std::uint16_t port);

  std::string_view Name() const { return name_; }

  // The "Set-Cookie" value that hands the cookie out.
  std::string SetCookieValue() const;
  // Whether one of the request's cookies of this name holds the value, compared in constant time.
  bool IsCarriedBy(const Http::Request& request) const;

 private:
  std::string name_;
  std::string value_;
};

}  // namespace WebAccess
