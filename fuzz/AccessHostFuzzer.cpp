// The "Host" and "Origin" headers every request carries, judged by the same-site rule.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "web/http/Request.h"
#include "web/http/Response.h"
#include "web/server/AccessMiddleware.h"

namespace {

using WebAccess::AccessMiddleware;
using WebAccess::Http::HeaderField;
using WebAccess::Http::Method;
using WebAccess::Http::Request;
using WebAccess::Http::Response;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

Request MakeRequest(const std::string& host, const std::string& origin, bool withHost, bool withOrigin) {
  std::vector<HeaderField> headers;
  if (withHost) headers.push_back({"Host", host});
  if (withOrigin) headers.push_back({"Origin", origin});
  return Request(Method::Get, "/", std::move(headers), "127.0.0.1");
}

void CheckHeaders(FuzzedDataProvider& input) {
  // A fixed own name, so the outcome does not depend on the machine the fuzzer runs on.
  AccessMiddleware middleware({"fuzzhost"});
  const bool withHost = input.ConsumeBool();
  const bool withOrigin = input.ConsumeBool();
  const std::string host = input.ConsumeRandomLengthString(512);
  const std::string origin = input.ConsumeRemainingBytesAsString();
  const Request request = MakeRequest(host, origin, withHost, withOrigin);
  const std::string_view sentHost = withHost ? std::string_view(host) : std::string_view();
  const std::string_view sentOrigin = withOrigin ? std::string_view(origin) : std::string_view();

  // The origin rule is an exact comparison with the Host the request names.
  const bool sameOrigin = middleware.IsSameOrigin(request);
  const bool expectedSameOrigin = sentOrigin.empty() || sentOrigin == "http://" + std::string(sentHost) ||
                                  sentOrigin == "https://" + std::string(sentHost);
  QM_FUZZ_CHECK(sameOrigin == expectedSameOrigin);

  // Host names compare without regard to letter case.
  const bool ownHost = middleware.IsOwnHost(request);
  QM_FUZZ_CHECK(ownHost == middleware.IsOwnHost(MakeRequest(Lower(host), origin, withHost, withOrigin)));
  if (!withHost) QM_FUZZ_CHECK(ownHost);

  // Without a password the hook refuses exactly the requests of another site, always with 403.
  Response response;
  middleware.Before(request, response);
  QM_FUZZ_CHECK(response.IsEnded() == !(ownHost && sameOrigin));
  if (response.IsEnded()) QM_FUZZ_CHECK(response.Status() == 403);

  // A Host this machine answers to never smuggles in a user part or a path.
  if (ownHost && withHost) QM_FUZZ_CHECK(host.find_first_of("@/") == std::string::npos);

  middleware.After(request, response);
  QM_FUZZ_CHECK(response.Header("X-Content-Type-Options") == "nosniff");
  QM_FUZZ_CHECK(response.Header("X-Frame-Options") == "DENY");
  QM_FUZZ_CHECK(response.Header("Referrer-Policy") == "no-referrer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  return FuzzSupport::RunGuarded([&] { CheckHeaders(input); });
}
