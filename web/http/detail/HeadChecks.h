// Checks of a request head made before it is routed or its body is read: anything that two
// readers of the same bytes (a proxy and us, or this layer and the middleware) could take in
// different ways is refused here, so that nothing after it has to guess.
#pragma once

#include <boost/beast/http/message.hpp>

#include <string_view>

namespace WebAccess::Http::detail {

// 0 when the head may be served; otherwise the status to refuse it with before closing:
// 501 for a transfer coding other than plain "chunked" (its body would otherwise be read as the
// next request), 400 for a missing (HTTP/1.1), repeated or malformed "Host".
int RefusalStatusFor(boost::beast::http::request_header<> const& head);

// A "Host" value of the form host [":" port]: a registered name or IPv4 address, or an IPv6
// literal in brackets, and a port of digits only. The empty value passes.
bool IsWellFormedHost(std::string_view value) noexcept;

}  // namespace WebAccess::Http::detail
