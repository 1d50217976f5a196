#include "web/server/AccessMiddleware.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "web/http/Application.h"
#include "web/http/testing/WebSocketTestClient.h"

namespace {

using namespace WebAccess;
using Http::HeaderField;
using Http::Method;
using Http::Request;
using Http::Response;

const std::vector<std::string> kNoHostNames;

Request MakeRequest(std::vector<HeaderField> headers) {
  return Request(Method::Get, "/", std::move(headers), "10.0.0.2");
}

struct OriginCase {
  const char* name;
  std::vector<HeaderField> headers;
  bool allowed;
};

class OriginRule : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginRule, RefusesOtherSitesAndForeignHostNames) {
  AccessMiddleware middleware({"myhost", "myhost.local"});
  Response response;
  middleware.Before(MakeRequest(GetParam().headers), response);
  if (GetParam().allowed) {
    EXPECT_FALSE(response.IsEnded());
  } else {
    EXPECT_TRUE(response.IsEnded());
    EXPECT_EQ(response.Status(), 403);
    EXPECT_EQ(response.Body(), "Cross-origin requests are not allowed");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OriginRule,
    testing::Values(
        OriginCase{"NoOrigin", {{"Host", "192.168.1.20:9001"}}, true},
        OriginCase{"SameOriginHttp", {{"Host", "192.168.1.20:9001"}, {"Origin", "http://192.168.1.20:9001"}}, true},
        OriginCase{"SameOriginHttps", {{"Host", "192.168.1.20:9001"}, {"Origin", "https://192.168.1.20:9001"}}, true},
        OriginCase{"PortLeftOut", {{"Host", "192.168.1.20:9001"}, {"Origin", "http://192.168.1.20"}}, false},
        OriginCase{"OtherSite", {{"Host", "192.168.1.20:9001"}, {"Origin", "http://evil.example"}}, false},
        OriginCase{"NullOrigin", {{"Host", "127.0.0.1:9001"}, {"Origin", "null"}}, false},
        OriginCase{"OtherCase", {{"Host", "localhost:9001"}, {"Origin", "http://LOCALHOST:9001"}}, false},
        OriginCase{"NoHostOriginSchemeOnly", {{"Origin", "http://"}}, true}, OriginCase{"NoHostNoOrigin", {}, true},
        OriginCase{"Localhost", {{"Host", "LocalHost:9001"}}, true},
        OriginCase{"Ipv6Literal", {{"Host", "[::1]:9001"}}, true},
        OriginCase{"OwnHostName", {{"Host", "MyHost:9001"}}, true},
        OriginCase{"OwnHostNameLocal", {{"Host", "myhost.LOCAL"}}, true},
        OriginCase{"RebindingName", {{"Host", "attacker.example:9001"}}, false},
        OriginCase{"RebindingNameSameOrigin",
                   {{"Host", "attacker.example:9001"}, {"Origin", "http://attacker.example:9001"}},
                   false},
        OriginCase{"NumericLooking", {{"Host", "192.168.1.20.attacker.example"}}, false},
        OriginCase{"BrokenIpv6", {{"Host", "[zz::1]:9001"}}, false},
        OriginCase{"PortNotDigits", {{"Host", "127.0.0.1:1@evil.com"}}, false},
        OriginCase{"NameAfterIpv6Literal", {{"Host", "[::1]evil.com"}}, false},
        OriginCase{"NulInsideIpv6Literal", {{"Host", std::string("[::1\0@evil.com]", 15)}}, false},
        OriginCase{"NulAfterIpv4Literal", {{"Host", std::string("127.0.0.1\0.evil.com", 19)}}, false},
        OriginCase{"UnclosedIpv6", {{"Host", "[::1"}}, false}, OriginCase{"EmptyPort", {{"Host", "127.0.0.1:"}}, true}),
    [](const auto& info) { return info.param.name; });

TEST(SignIn, CredentialIsBasicWithUserShareAndTheUtf8Password) {
  EXPECT_EQ(MakeExpectedAuthorization(""), "");
  EXPECT_EQ(MakeExpectedAuthorization("secret"), "Basic c2hhcmU6c2VjcmV0");
  EXPECT_EQ(MakeExpectedAuthorization("a:b"), "Basic c2hhcmU6YTpi");
  EXPECT_EQ(MakeExpectedAuthorization("p\xC3\xA4ss"), "Basic c2hhcmU6cMOkc3M=");
}

TEST(SignIn, OnlyTheExactCredentialPasses) {
  AccessMiddleware middleware(kNoHostNames);
  middleware.expectedAuthorization = MakeExpectedAuthorization("secret");
  const std::pair<std::string, bool> cases[] = {
      {"Basic c2hhcmU6c2VjcmV0", true},
      {"basic c2hhcmU6c2VjcmV0", false},   // scheme capitalisation matters
      {"Basic YmFzaWM6c2VjcmV0", false},   // user "basic"
      {"Basic c2hhcmU6c2VjcmV1", false},   // last byte differs
      {"Basic c2hhcmU6c2VjcmV0 ", false},  // longer
      {"", false},
  };
  for (const auto& [value, allowed] : cases) {
    std::vector<HeaderField> headers = {{"Host", "127.0.0.1:9001"}};
    if (!value.empty()) headers.push_back({"Authorization", value});
    EXPECT_EQ(middleware.IsAuthorized(MakeRequest(headers)), allowed) << value;
  }
}

TEST(SignIn, RefusalIsTheChallengeAndCrossOriginComesFirst) {
  AccessMiddleware middleware(kNoHostNames);
  middleware.expectedAuthorization = MakeExpectedAuthorization("secret");
  Response unauthorized;
  middleware.Before(MakeRequest({{"Host", "127.0.0.1:9001"}}), unauthorized);
  EXPECT_EQ(unauthorized.Status(), 401);
  EXPECT_EQ(unauthorized.Header("WWW-Authenticate"), "Basic realm=\"Quillmoor (user: share)\", charset=\"UTF-8\"");
  EXPECT_EQ(unauthorized.Header("Cache-Control"), "no-store");
  EXPECT_EQ(unauthorized.Body(), "A sharing password is required.");

  Response crossOrigin;
  middleware.Before(MakeRequest({{"Host", "127.0.0.1:9001"}, {"Origin", "http://x"}}), crossOrigin);
  EXPECT_EQ(crossOrigin.Status(), 403);
}

TEST(SecurityHeaders, AfterHookSetsAllThreeReplacingEarlierValues) {
  AccessMiddleware middleware(kNoHostNames);
  Response response;
  response.SetHeader("X-Frame-Options", "SAMEORIGIN");
  middleware.After(MakeRequest({}), response);
  EXPECT_EQ(response.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(response.Header("X-Frame-Options"), "DENY");
  EXPECT_EQ(response.Header("Referrer-Policy"), "no-referrer");
}

// Over real sockets: every refusal of the upload socket's upgrade, whether the before hook or the
// route's accept step makes it, carries the security headers.
TEST(WebSocketAdmission, RefusedUpgradesCarryTheSecurityHeaders) {
  auto middleware = std::make_shared<AccessMiddleware>(kNoHostNames);
  middleware->expectedAuthorization = MakeExpectedAuthorization("pw");
  Http::WebSocketRule rule;
  rule.onAccept = [](const Request& request, std::optional<Response>& refusal) {
    if (request.HasHeader("X-Busy")) refusal.emplace(503);
  };
  Http::Application app;
  app.SetBindAddress("127.0.0.1").SetMiddleware(middleware).WebSocketRoute("/ws", std::move(rule));
  std::future<void> run = app.RunAsync();
  ASSERT_TRUE(app.WaitForServerStart(std::chrono::seconds(10)));
  const std::string origin = "http://127.0.0.1:" + std::to_string(app.BoundPort());
  const HeaderField credential{"Authorization", MakeExpectedAuthorization("pw")};

  const std::pair<std::vector<HeaderField>, int> cases[] = {
      {{credential, {"Origin", "http://elsewhere.example"}}, 403},
      {{{"Origin", origin}}, 401},
      {{credential, {"X-Busy", "1"}}, 503},
  };
  for (const auto& [headers, status] : cases) {
    Http::Testing::WebSocketTestClient client;
    const auto upgrade = client.Connect(app.BoundPort(), "/ws", headers);
    EXPECT_FALSE(upgrade.upgraded) << status;
    EXPECT_EQ(upgrade.status, status);
    EXPECT_EQ(upgrade.headers.Get("X-Content-Type-Options"), "nosniff") << status;
    EXPECT_EQ(upgrade.headers.Get("X-Frame-Options"), "DENY") << status;
    EXPECT_EQ(upgrade.headers.Get("Referrer-Policy"), "no-referrer") << status;
  }
  Http::Testing::WebSocketTestClient admitted;
  EXPECT_TRUE(admitted.Connect(app.BoundPort(), "/ws", {credential, {"Origin", origin}}).upgraded);
  app.Stop();
  EXPECT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
