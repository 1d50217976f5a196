// Decoding of the query part of a request target into name/value pairs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace WebAccess::Http {

struct QueryParameter {
  std::string name;
  std::string value;
};

// Splits on "&", then at the first "="; a part without "=" has the empty value and empty parts
// are skipped. "+" becomes a space and "%XX" the byte XX in both names and values; a "%" not
// followed by two hexadecimal digits stays as it is, so no query is rejected as a whole.
std::vector<QueryParameter> ParseQueryString(std::string_view query);

// "%XX" and "+" decoding of one component, with the same leniency.
std::string DecodeQueryComponent(std::string_view text);

}  // namespace WebAccess::Http
