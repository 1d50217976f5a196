#include "web/server/AccessMiddleware.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "platform/NetworkAdapters.h"

namespace WebAccess {
namespace {

constexpr std::string_view kCrossOriginBody = "Cross-origin requests are not allowed";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool IsPortText(std::string_view port) {
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The host part of a "Host" value: a bracketed IPv6 literal keeps its brackets, a port goes.
// Nothing when what follows the host is not ":" and digits ("127.0.0.1:1@evil.com",
// "[::1]evil.com"), since another reader could take such a value to name another machine.
std::optional<std::string_view> HostPart(std::string_view host) {
  std::size_t end = host.find(':');
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    end = close + 1;
    if (end < host.size() && host[end] != ':') return std::nullopt;
  }
  if (end >= host.size()) return host;
  if (!IsPortText(host.substr(end + 1))) return std::nullopt;
  return host.substr(0, end);
}

bool IsAddressLiteral(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return Platform::IsIpv6Literal(std::string(host.substr(1, host.size() - 2)));
  }
  return Platform::IsIpv4Literal(std::string(host));
}

void RespondTooManyAttempts(Http::Response& response, std::chrono::seconds retryAfter) {
  response.SetStatus(429);
  response.SetHeader("Retry-After", std::to_string(retryAfter.count()));
  response.SetHeader("Cache-Control", "no-store");
  response.SetBody("Too many failed sign-ins; try again later.");
  response.End();
}

void SetSecurityHeaders(Http::Response& response) {
  response.SetHeader("X-Content-Type-Options", "nosniff");
  response.SetHeader("X-Frame-Options", "DENY");
  response.SetHeader("Referrer-Policy", "no-referrer");
}

}  // namespace

std::vector<std::string> AccessMiddleware::DefaultHostNames() {
  const std::string name = Platform::LocalHostName();
  if (name.empty()) return {};
  return {name, name + ".local"};
}

AccessMiddleware::AccessMiddleware(std::vector<std::string> ownHostNames) : ownHostNames_(std::move(ownHostNames)) {
  std::erase_if(ownHostNames_, [](const std::string& name) { return name.empty(); });
}

bool AccessMiddleware::IsOwnHost(const Http::Request& request) const {
  if (!request.HasHeader("Host")) return true;
  const std::optional<std::string_view> hostPart = HostPart(request.Header("Host"));
  if (!hostPart) return false;
  const std::string_view host = *hostPart;
  if (IsAddressLiteral(host) || EqualsIgnoringCase(host, "localhost")) return true;
  return std::any_of(ownHostNames_.begin(), ownHostNames_.end(),
                     [&](const std::string& own) { return EqualsIgnoringCase(host, own); });
}

bool AccessMiddleware::IsSameOrigin(const Http::Request& request) const {
  const std::string_view origin = request.Header("Origin");
  if (origin.empty()) return true;
  const std::string_view host = request.Header("Host");
  const auto matches = [&](std::string_view scheme) {
    return origin.size() == scheme.size() + host.size() && origin.starts_with(scheme) && origin.ends_with(host);
  };
  return matches("http://") || matches("https://");
}

void AccessMiddleware::RequirePassword(std::string_view passwordUtf8, std::string socketPath, std::uint16_t port) {
  credential_ = SignInCredential(passwordUtf8);
  sessionCookie_.reset();
  if (credential_.IsRequired()) sessionCookie_.emplace(port);
  socketPath_ = std::move(socketPath);
}

bool AccessMiddleware::IsAuthorized(const Http::Request& request) const {
  return credential_.Accepts(request.Header("Authorization"));
}

bool AccessMiddleware::CarriesSessionCookie(const Http::Request& request) const {
  return sessionCookie_ && sessionCookie_->IsCarriedBy(request);
}

bool AccessMiddleware::IsSocketHandshake(const Http::Request& request) const {
  return request.Path() == socketPath_ && EqualsIgnoringCase(request.Header("Upgrade"), "websocket");
}

void AccessMiddleware::RespondUnauthorized(Http::Response& response) {
  response.SetStatus(401);
  response.SetHeader("WWW-Authenticate", "Basic realm=\"Quillmoor (user: share)\", charset=\"UTF-8\"");
  response.SetHeader("Cache-Control", "no-store");
  response.AppendBody("A sharing password is required.");
  response.End();
}

void AccessMiddleware::Before(const Http::Request& request, Http::Response& response) {
  if (!IsSameSite(request)) {
    response.SetStatus(403);
    response.SetBody(std::string(kCrossOriginBody));
    response.End();
    return;
  }
  CheckSignIn(request, response);
}

// During a pause the credential is not even compared, so guessing gains nothing from it. Only a
// wrong credential counts as a failure: browsers ask once without one before prompting.
//
// A request with this run's session cookie comes from a browser that signed in before, so it
// goes past the throttle: a pause another client on its address caused does not lock it out,
// and its page loads do not end that client's run of failures. The cookie is 256 random bits
// handed out only after a sign-in, so guessing cannot use this way round the pauses.
bool AccessMiddleware::CheckSignIn(const Http::Request& request, Http::Response& response) const {
  if (!credential_.IsRequired()) return true;
  const bool signedInBefore = CarriesSessionCookie(request);
  if (signedInBefore && IsSocketHandshake(request)) return true;
  SignInThrottle* const throttle = signedInBefore ? nullptr : signInThrottle.get();
  const std::string_view address = request.RemoteAddress();
  if (throttle) {
    if (const std::chrono::seconds pause = throttle->PauseLeft(address); pause.count() > 0) {
      RespondTooManyAttempts(response, pause);
      return false;
    }
  }
  if (!IsAuthorized(request)) {
    if (throttle && request.HasHeader("Authorization")) throttle->NoteFailure(address);
    RespondUnauthorized(response);
    return false;
  }
  if (throttle) throttle->NoteSuccess(address);
  // Set here, where the sign-in is decided, so that no refused answer can carry it.
  response.SetHeader("Set-Cookie", sessionCookie_->SetCookieValue());
  return true;
}

void AccessMiddleware::After(const Http::Request&, Http::Response& response) {
  SetSecurityHeaders(response);
}

}  // namespace WebAccess
