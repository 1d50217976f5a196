// The query of every request target, as a browser or anyone else on the network may send it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "web/http/QueryString.h"
#include "web/http/Request.h"

namespace {

using WebAccess::Http::DecodeQueryComponent;
using WebAccess::Http::ParseQueryString;

// Every byte as "%XX": decoding it must give the byte back whatever it is.
std::string EscapeEveryByte(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    escaped += '%';
    escaped += kHex[byte >> 4];
    escaped += kHex[byte & 0xF];
  }
  return escaped;
}

void CheckQuery(std::string_view query) {
  const auto parameters = ParseQueryString(query);

  // Decoding only ever shrinks text, and the separators are gone.
  std::size_t decodedBytes = 0;
  for (const auto& parameter : parameters) decodedBytes += parameter.name.size() + parameter.value.size();
  QM_FUZZ_CHECK(decodedBytes <= query.size());
  QM_FUZZ_CHECK(parameters.size() <= static_cast<std::size_t>(std::count(query.begin(), query.end(), '&')) + 1);

  // The request sees the same parameters, and the first of each name wins.
  const WebAccess::Http::Request request(WebAccess::Http::Method::Get, "/?" + std::string(query), {});
  QM_FUZZ_CHECK(request.QueryParameters().size() == parameters.size());
  for (const auto& parameter : parameters) {
    const auto value = request.Query(parameter.name);
    QM_FUZZ_CHECK(value.has_value());
    for (const auto& earlier : parameters) {
      if (earlier.name == parameter.name) {
        QM_FUZZ_CHECK(*value == earlier.value);
        break;
      }
    }
  }

  // One component: never longer than its input, unchanged when it has nothing to decode, and
  // a decoded value escaped byte by byte decodes back to itself.
  const std::string decoded = DecodeQueryComponent(query);
  QM_FUZZ_CHECK(decoded.size() <= query.size());
  if (query.find_first_of("%+") == std::string_view::npos) QM_FUZZ_CHECK(decoded == query);
  QM_FUZZ_CHECK(DecodeQueryComponent(EscapeEveryByte(decoded)) == decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzSupport::RunGuarded([&] { CheckQuery({reinterpret_cast<const char*>(data), size}); });
}
