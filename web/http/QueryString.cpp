#include "web/http/QueryString.h"

namespace WebAccess::Http {

namespace {

int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeQueryComponent(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char const c = text[i];
    if (c == '+') {
      decoded.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(c);
    }
  }
  return decoded;
}

std::vector<QueryParameter> ParseQueryString(std::string_view query) {
  std::vector<QueryParameter> parameters;
  while (!query.empty()) {
    std::size_t const end = query.find('&');
    std::string_view const part = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (part.empty()) continue;
    std::size_t const equals = part.find('=');
    if (equals == std::string_view::npos)
      parameters.push_back({DecodeQueryComponent(part), std::string()});
    else
      parameters.push_back(
          {DecodeQueryComponent(part.substr(0, equals)), DecodeQueryComponent(part.substr(equals + 1))});
  }
  return parameters;
}

}  // namespace WebAccess::Http
