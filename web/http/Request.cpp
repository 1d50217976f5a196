#include "web/http/Request.h"

namespace WebAccess::Http {

std::string_view MethodName(Method method) noexcept {
  switch (method) {
    case Method::Get:
      return "GET";
    case Method::Head:
      return "HEAD";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
    case Method::Delete:
      return "DELETE";
    case Method::Options:
      return "OPTIONS";
    case Method::Patch:
      return "PATCH";
    case Method::Other:
      break;
  }
  return "OTHER";
}

Request::Request(Method method, std::string target, std::vector<HeaderField> headers, std::string remoteAddress,
                 int version, std::string body, std::string methodText)
    : method_(method),
      methodText_(methodText.empty() ? std::string(MethodName(method)) : std::move(methodText)),
      target_(std::move(target)),
      version_(version),
      headers_(std::move(headers)),
      remoteAddress_(std::move(remoteAddress)),
      body_(std::move(body)) {
  std::size_t const question = target_.find('?');
  path_ = target_.substr(0, question);
  if (question != std::string::npos) query_ = ParseQueryString(std::string_view(target_).substr(question + 1));
}

std::optional<std::string_view> Request::Query(std::string_view name) const noexcept {
  for (auto const& parameter : query_) {
    if (parameter.name == name) return std::string_view(parameter.value);
  }
  return std::nullopt;
}

}  // namespace WebAccess::Http
