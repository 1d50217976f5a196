/*
 * Decides whether a request head may be served, before routing or reading its body. A
 * Transfer-Encoding other than one plain "chunked" field gets 501; a Host field that is missing
 * under HTTP/1.1, repeated or malformed gets 400. Host values are checked either as a bracketed
 * IPv6 literal or as a registered name, each with an optional digit-only port.
 */
#include "web/http/detail/HeadChecks.h"

#include "web/http/HeaderList.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace WebAccess::Http::detail {

namespace http = boost::beast::http;

namespace {

constexpr int kNotImplemented = 501;
constexpr int kBadRequest = 400;
// Only the digit count is limited: "8080" passes, "123456" fails.
constexpr std::size_t kLongestPort = 5;

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

bool IsAsciiLetter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Unreserved characters, sub-delimiters and "%" of a registered name.
bool IsNameCharacter(char c) noexcept {
  // strchr would match the string's terminating NUL, so '\0' is excluded explicitly.
  return IsDigit(c) || IsAsciiLetter(c) || (c != '\0' && std::strchr("-._~!$&'()*+,;=%", c) != nullptr);
}

bool IsIpv6Character(char c) noexcept {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

bool IsPort(std::string_view port) noexcept {
  return port.size() <= kLongestPort && std::all_of(port.begin(), port.end(), IsDigit);
}

// The rest after a bracketed literal must be empty or ":" and a port.
bool IsPortSuffix(std::string_view rest) noexcept {
  return rest.empty() || (rest.front() == ':' && IsPort(rest.substr(1)));
}

bool HasOnlyPlainChunked(http::request_header<> const& head) {
  // No field passes; exactly one whose value matches "chunked" passes; two fields or a list such
  // as "gzip, chunked" fail.
  auto const [first, last] = head.equal_range(http::field::transfer_encoding);
  if (first == last) return true;
  return std::next(first) == last && HeaderNamesEqual(first->value(), "chunked");
}

}  // namespace

bool IsWellFormedHost(std::string_view value) noexcept {
  if (value.empty()) return true;
  if (value.front() == '[') {
    std::size_t const close = value.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:8080": close is 4, the literal is "::1" and the rest ":8080" is checked as a port
    // suffix.
    std::string_view const literal = value.substr(1, close - 1);
    return !literal.empty() && std::all_of(literal.begin(), literal.end(), IsIpv6Character) &&
           IsPortSuffix(value.substr(close + 1));
  }
  // With no colon, npos makes the name the whole value and no port is checked.
  std::size_t const colon = value.find(':');
  std::string_view const name = value.substr(0, colon);
  if (name.empty() || !std::all_of(name.begin(), name.end(), IsNameCharacter)) return false;
  return colon == std::string_view::npos || IsPort(value.substr(colon + 1));
}

int RefusalStatusFor(http::request_header<> const& head) {
  // Checked first, so a bad coding answers 501 even when Host is also wrong.
  if (!HasOnlyPlainChunked(head)) return kNotImplemented;
  auto const [first, last] = head.equal_range(http::field::host);
  // An HTTP/1.0 head without Host is served.
  if (first == last) return head.version() >= 11 ? kBadRequest : 0;
  if (std::next(first) != last || !IsWellFormedHost(first->value())) return kBadRequest;
  return 0;
}

}  // namespace WebAccess::Http::detail
