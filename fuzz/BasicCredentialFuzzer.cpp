// The session password turned into the expected "Authorization" value, and the value a
// request brings compared with it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/CredentialText.h"
#include "platform/Text.h"
#include "web/http/Request.h"
#include "web/http/Response.h"
#include "web/server/AccessMiddleware.h"

namespace {

using WebAccess::AccessMiddleware;
using WebAccess::Http::Method;
using WebAccess::Http::Request;
using WebAccess::Http::Response;

// A decoder written apart from the encoder under test, so both cannot share a mistake.
std::optional<std::string> DecodeBase64(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++padding;
        group <<= 6;
        continue;
      }
      const std::size_t value = kAlphabet.find(c);
      if (value == std::string_view::npos || padding > 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return bytes;
}

// The password's ISO-8859-1 bytes, when it is UTF-8 and every character has one.
std::optional<std::string> Latin1Of(const std::string& passwordUtf8) {
  const std::optional<std::u16string> text = Platform::Utf8ToUtf16Strict(passwordUtf8);
  if (!text) return std::nullopt;
  std::string bytes;
  for (const char16_t c : *text) {
    if (c > 0xFF) return std::nullopt;
    bytes += static_cast<char>(c);
  }
  return bytes;
}

Request WithAuthorization(std::string_view value) {
  return Request(Method::Get, "/", {{"Authorization", std::string(value)}}, "127.0.0.1");
}

void CheckCredential(FuzzedDataProvider& input) {
  const std::string password = input.ConsumeRandomLengthString(256);
  const std::string sent = input.ConsumeRemainingBytesAsString();

  AccessMiddleware middleware({"fuzzhost"});
  middleware.RequirePassword(password, "/ws", 9001);
  const std::string expected = WebAccess::MakeExpectedAuthorization(password);

  // The expected value is "Basic " and the Base64 of "share:" and the password, or nothing.
  QM_FUZZ_CHECK(expected.empty() == password.empty());
  if (!expected.empty()) {
    QM_FUZZ_CHECK(expected.starts_with("Basic "));
    QM_FUZZ_CHECK(DecodeBase64(std::string_view(expected).substr(6)) == "share:" + password);
    QM_FUZZ_CHECK(middleware.IsAuthorized(WithAuthorization(expected)));
  }

  // The same password in ISO-8859-1, as some browsers send it, signs in too.
  const std::optional<std::string> latin1 = Latin1Of(password);
  const std::string latin1Expected =
      latin1 && !password.empty() ? "Basic " + Platform::EncodeBase64("share:" + *latin1) : expected;
  if (!expected.empty()) QM_FUZZ_CHECK(middleware.IsAuthorized(WithAuthorization(latin1Expected)));

  // Only those exact values sign in; without a password everything does.
  const Request request = WithAuthorization(sent);
  const bool authorized = middleware.IsAuthorized(request);
  QM_FUZZ_CHECK(authorized == (expected.empty() || sent == expected || sent == latin1Expected));

  Response response;
  middleware.Before(request, response);
  QM_FUZZ_CHECK(response.IsEnded() == !authorized);
  if (!authorized) {
    QM_FUZZ_CHECK(response.Status() == 401);
    QM_FUZZ_CHECK(!response.Header("WWW-Authenticate").empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  return FuzzSupport::RunGuarded([&] { CheckCredential(input); });
}
