// Translation between Beast's messages and ours, and the one filter of normal connection ends.
#pragma once

#include "web/http/HeaderList.h"
#include "web/http/Request.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace WebAccess::Http::detail {

using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;

// End of stream, reset, abort, timeout and the like: the peer or we ended the connection, which
// is no failure worth distinguishing.
bool IsNormalEnd(boost::system::error_code const& ec) noexcept;

Method MethodOf(boost::beast::http::verb verb) noexcept;

Request MakeRequest(BeastRequest const& request, std::string remoteAddress);

enum class Persistence { KeepAlive, Close };

// Status line, the response's own headers (minus Content-Length, Connection and
// Transfer-Encoding, which the framework owns), Content-Length where the status allows a body,
// the Connection header and the blank line.
std::string SerializeHead(int status, HeaderList const& headers, std::uint64_t contentLength, Persistence persistence,
                          int requestVersion);

// Statuses that never carry a body (1xx, 204, 304).
bool StatusAllowsBody(int status) noexcept;

}  // namespace WebAccess::Http::detail
