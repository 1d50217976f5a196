/*
 * Converts between Beast's HTTP types and the framework's own: it sorts connection errors into
 * normal ends, maps verbs to Method, copies a parsed request into a Request, and writes a response
 * head as raw text. SerializeHead writes Content-Length and Connection itself and drops the
 * handler's copies of those and of Transfer-Encoding, so they never reach the wire.
 */
#include "web/http/detail/Wire.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/error.hpp>

namespace WebAccess::Http::detail {

namespace http = boost::beast::http;
namespace net = boost::asio;

bool IsNormalEnd(boost::system::error_code const& ec) noexcept {
  // Checks the code against each listed value in turn; anything else, a WebSocket message_too_big
  // for one, counts as a real failure.
  return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == net::error::eof ||
         ec == net::error::operation_aborted || ec == net::error::connection_reset ||
         ec == net::error::connection_aborted || ec == net::error::broken_pipe || ec == net::error::not_connected ||
         ec == net::error::bad_descriptor || ec == net::error::timed_out || ec == boost::beast::error::timeout ||
         ec == boost::beast::websocket::error::closed;
}

Method MethodOf(http::verb verb) noexcept {
  switch (verb) {
    case http::verb::get:
      return Method::Get;
    case http::verb::head:
      return Method::Head;
    case http::verb::post:
      return Method::Post;
    case http::verb::put:
      return Method::Put;
    case http::verb::delete_:
      return Method::Delete;
    case http::verb::options:
      return Method::Options;
    case http::verb::patch:
      return Method::Patch;
    default:
      // Unlisted verbs become Other; MakeRequest also passes the method string, so the verb's own
      // name is not lost.
      return Method::Other;
  }
}

namespace {

void AppendField(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ").append(value).append("\r\n");
}

bool IsFrameworkField(std::string_view name) noexcept {
  return HeaderNamesEqual(name, "Content-Length") || HeaderNamesEqual(name, "Connection") ||
         HeaderNamesEqual(name, "Transfer-Encoding");
}

}  // namespace

Request MakeRequest(BeastRequest const& request, std::string remoteAddress) {
  std::vector<HeaderField> headers;
  for (auto const& field : request)
    headers.push_back(HeaderField{std::string(field.name_string()), std::string(field.value())});
  // Beast gives the version as major times ten plus minor, so HTTP/1.1 arrives as 11.
  return Request(MethodOf(request.method()), std::string(request.target()), std::move(headers),
                 std::move(remoteAddress), static_cast<int>(request.version()), request.body(),
                 std::string(request.method_string()));
}

bool StatusAllowsBody(int status) noexcept {
  // Example: 101 and 204 give false, while 200 and 404 give true.
  return status >= 200 && status != 204 && status != 304;
}

std::string SerializeHead(int status, HeaderList const& headers, std::uint64_t contentLength, Persistence persistence,
                          int requestVersion) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + ' ';
  std::string_view const reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
  // Beast names unknown codes "<unknown-status>", so status 799 becomes "HTTP/1.1 799 Unknown".
  head.append(reason == "<unknown-status>" ? std::string_view("Unknown") : reason).append("\r\n");
  for (auto const& field : headers.Fields()) {
    if (!IsFrameworkField(field.name)) AppendField(head, field.name, field.value);
  }
  if (StatusAllowsBody(status)) AppendField(head, "Content-Length", std::to_string(contentLength));
  // HTTP/1.1 connections persist by default, so only a close needs saying; a 1.0 request (version
  // 10) needs keep-alive spelled out.
  if (persistence == Persistence::Close)
    AppendField(head, "Connection", "close");
  else if (requestVersion < 11)
    AppendField(head, "Connection", "keep-alive");
  head.append("\r\n");
  return head;
}

}  // namespace WebAccess::Http::detail
