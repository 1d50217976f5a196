#include "web/server/AccessMiddleware.h"

#include <algorithm>

#include "platform/CredentialText.h"
#include "platform/NetworkAdapters.h"

namespace WebAccess {
namespace {

constexpr std::string_view kCrossOriginBody = "Cross-origin requests are not allowed";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The host part of a "Host" value: a bracketed IPv6 literal keeps its brackets, a port goes.
std::string_view WithoutPort(std::string_view host) {
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    return close == std::string_view::npos ? host : host.substr(0, close + 1);
  }
  const auto colon = host.rfind(':');
  return colon == std::string_view::npos ? host : host.substr(0, colon);
}

bool IsAddressLiteral(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return Platform::IsIpv6Literal(std::string(host.substr(1, host.size() - 2)));
  }
  return Platform::IsIpv4Literal(std::string(host));
}

void SetSecurityHeaders(Http::Response& response) {
  response.SetHeader("X-Content-Type-Options", "nosniff");
  response.SetHeader("X-Frame-Options", "DENY");
  response.SetHeader("Referrer-Policy", "no-referrer");
}

}  // namespace

std::string MakeExpectedAuthorization(std::string_view passwordUtf8) {
  if (passwordUtf8.empty()) return {};
  return "Basic " + Platform::EncodeBase64("share:" + std::string(passwordUtf8));
}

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
  const std::string_view host = WithoutPort(request.Header("Host"));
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

bool AccessMiddleware::IsAuthorized(const Http::Request& request) const {
  if (expectedAuthorization.empty()) return true;
  const std::string_view given = request.Header("Authorization");
  return Platform::ConstantTimeEqual(given, expectedAuthorization);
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
  } else if (!IsAuthorized(request)) {
    RespondUnauthorized(response);
  }
}

void AccessMiddleware::After(const Http::Request&, Http::Response& response) {
  SetSecurityHeaders(response);
}

void AccessMiddleware::AdmitWebSocket(const Http::Request& request, std::optional<Http::Response>& refusal) const {
  if (!IsSameSite(request)) {
    refusal.emplace(403);
    refusal->End();
  } else if (!IsAuthorized(request)) {
    refusal.emplace(200);
    RespondUnauthorized(*refusal);
  }
}

}  // namespace WebAccess
