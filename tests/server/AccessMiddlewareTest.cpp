/*
 * Checks the access rules of AccessMiddleware by calling its hooks directly on requests built in
 * place, and once more through a running Application over real sockets. The Before hook either
 * leaves a request open for its route or ends it: 403 for a foreign Origin or Host, and 401 with a
 * Basic challenge when a password is required and the credential is wrong. The After hook sets
 * three security headers on every answer. After a successful sign-in it also hands out a session
 * cookie whose name carries the port and whose value is new for each middleware. That cookie later
 * admits only the WebSocket handshake on the socket path given to RequirePassword, so that call
 * must come before the checks it governs.
 */
#include "web/server/AccessMiddleware.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "platform/CredentialText.h"
#include "web/http/Application.h"
#include "web/http/testing/WebSocketTestClient.h"

namespace {

using namespace WebAccess;
using Http::HeaderField;
using Http::Method;
using Http::Request;
using Http::Response;

// No names of this machine, so only literal addresses count as the server's own Host in the tests
// that use it.
const std::vector<std::string> kNoHostNames;

Request MakeRequest(std::vector<HeaderField> headers) {
  return Request(Method::Get, "/", std::move(headers), "10.0.0.2");
}

// name becomes the test's suffix through the instantiation's name generator. allowed means Before
// leaves the response open for the route.
struct OriginCase {
  const char* name;
  std::vector<HeaderField> headers;
  bool allowed;
};

class OriginRule : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginRule, RefusesOtherSitesAndForeignHostNames) {
  // The machine's own names; a Host with either name, in any letter case, counts as this server.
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

// The table shows the rules. An Origin must match scheme, host and port exactly, so PortLeftOut
// and OtherCase are refused while https on the same host passes. Host itself is compared without
// regard to case. It must be a literal address, localhost or one of the given names, with nothing
// trailing: a name after "]", an embedded NUL or a non-digit port all fail. An empty port and a
// missing Host both pass.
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
  // No password means no expected credential at all: the empty string.
  EXPECT_EQ(MakeExpectedAuthorization(""), "");
  EXPECT_EQ(MakeExpectedAuthorization("secret"), "Basic c2hhcmU6c2VjcmV0");
  // The colon in "a:b" is kept as part of the password, because the encoding covers the whole
  // "share:" plus password text.
  EXPECT_EQ(MakeExpectedAuthorization("a:b"), "Basic c2hhcmU6YTpi");
  EXPECT_EQ(MakeExpectedAuthorization("p\xC3\xA4ss"), "Basic c2hhcmU6cMOkc3M=");
}

TEST(SignIn, OnlyTheExactCredentialPasses) {
  AccessMiddleware middleware(kNoHostNames);
  middleware.RequirePassword("secret", "/ws", 9001);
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
    // An empty value sends no Authorization header at all, so that case checks an absent header.
    if (!value.empty()) headers.push_back({"Authorization", value});
    EXPECT_EQ(middleware.IsAuthorized(MakeRequest(headers)), allowed) << value;
  }
}

// "pässwörd 42" and a password with a character beyond ISO-8859-1.
TEST(SignIn, AcceptsThePasswordEncodedAsUtf8OrAsLatin1) {
  struct Case {
    const char* password;
    std::string sent;  // the bytes after "share:"
    bool allowed;
  };
  // Only the header text changes from case to case. A password is accepted as its UTF-8 bytes, or
  // as single ISO-8859-1 bytes when every character has such a form: ä, UTF-8 C3 A4, also passes
  // as the single byte E4.
  const Case cases[] = {
      {"p\xC3\xA4ssw\xC3\xB6rd 42", "p\xC3\xA4ssw\xC3\xB6rd 42", true},  // UTF-8
      {"p\xC3\xA4ssw\xC3\xB6rd 42", "p\xE4ssw\xF6rd 42", true},          // ISO-8859-1
      {"p\xC3\xA4ssw\xC3\xB6rd 42", "p\xE4ssw\xF6rd 43", false},
      {"p\xC3\xA4ssw\xC3\xB6rd 42", "p?ssw?rd 42", false},  // what a lossy encoder makes of it
      {"secret", "secret", true},
      {"\xE2\x82\xAC uro", "\xE2\x82\xAC uro", true},  // "€" has no ISO-8859-1 form
      {"\xE2\x82\xAC uro", "\xAC uro", false},
      {"\xE2\x82\xAC uro", "", false},
  };
  for (const Case& c : cases) {
    // A new middleware per case, so each password stands alone.
    AccessMiddleware middleware(kNoHostNames);
    middleware.RequirePassword(c.password, "/ws", 9001);
    const std::string value = "Basic " + Platform::EncodeBase64("share:" + c.sent);
    EXPECT_EQ(middleware.IsAuthorized(MakeRequest({{"Authorization", value}})), c.allowed)
        << c.password << " / " << c.sent;
  }
}

TEST(SignIn, RefusalIsTheChallengeAndCrossOriginComesFirst) {
  AccessMiddleware middleware(kNoHostNames);
  middleware.RequirePassword("secret", "/ws", 9001);
  Response unauthorized;
  middleware.Before(MakeRequest({{"Host", "127.0.0.1:9001"}}), unauthorized);
  EXPECT_EQ(unauthorized.Status(), 401);
  EXPECT_EQ(unauthorized.Header("WWW-Authenticate"), "Basic realm=\"Quillmoor (user: share)\", charset=\"UTF-8\"");
  EXPECT_EQ(unauthorized.Header("Cache-Control"), "no-store");
  EXPECT_EQ(unauthorized.Body(), "A sharing password is required.");

  Response crossOrigin;
  // The Origin does not match the Host, so this request gets 403 even though it also lacks the
  // credential: the origin rule is checked before the password.
  middleware.Before(MakeRequest({{"Host", "127.0.0.1:9001"}, {"Origin", "http://x"}}), crossOrigin);
  EXPECT_EQ(crossOrigin.Status(), 403);
}

TEST(SecurityHeaders, AfterHookSetsAllThreeReplacingEarlierValues) {
  AccessMiddleware middleware(kNoHostNames);
  Response response;
  // A value set earlier, which After must overwrite rather than keep.
  response.SetHeader("X-Frame-Options", "SAMEORIGIN");
  middleware.After(MakeRequest({}), response);
  EXPECT_EQ(response.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(response.Header("X-Frame-Options"), "DENY");
  EXPECT_EQ(response.Header("Referrer-Policy"), "no-referrer");
}

// The value a signed-in answer hands out, e.g. "qmSession-9001=ab12...; Path=/; HttpOnly; SameSite=Strict".
std::string CookieOf(const Response& response) {
  // Keeps only "name=value", cutting the attributes at the first ';'.
  const std::string_view setCookie = response.Header("Set-Cookie");
  return std::string(setCookie.substr(0, setCookie.find(';')));
}

// Both hooks, as the server runs them around a route that answers what it is let through to.
void Exchange(AccessMiddleware& middleware, const Request& request, Response& response) {
  middleware.Before(request, response);
  // Ending the response stands in for the route, so that After sees an answer that was let
  // through.
  if (!response.IsEnded()) response.End();
  middleware.After(request, response);
}

// Host, Upgrade and Connection are added after the given headers, so each case only supplies what
// differs.
Request Upgrade(std::string target, std::vector<HeaderField> headers) {
  headers.push_back({"Host", "127.0.0.1:9001"});
  headers.push_back({"Upgrade", "websocket"});
  headers.push_back({"Connection", "Upgrade"});
  return Request(Method::Get, std::move(target), std::move(headers), "10.0.0.2");
}

TEST(SessionCookie, SignedInAnswersHandOutARandomStrictHttpOnlyCookie) {
  AccessMiddleware middleware(kNoHostNames);
  middleware.RequirePassword("pw", "/ws", 9001);
  const HeaderField credential{"Authorization", MakeExpectedAuthorization("pw")};

  Response signedIn;
  Exchange(middleware, MakeRequest({{"Host", "127.0.0.1:9001"}, credential}), signedIn);
  const std::string_view setCookie = signedIn.Header("Set-Cookie");
  const std::string cookie = CookieOf(signedIn);
  // The name carries the port the middleware was given, here 9001.
  ASSERT_TRUE(cookie.starts_with("qmSession-9001=")) << setCookie;
  // The value after "qmSession-9001=" has 64 characters.
  EXPECT_EQ(cookie.size() - std::string_view("qmSession-9001=").size(), 64u) << "256 bits in hexadecimal";
  // Everything after the name and value must be exactly these attributes, in this order.
  EXPECT_EQ(setCookie.substr(cookie.size()), "; Path=/; HttpOnly; SameSite=Strict");

  AccessMiddleware nextRun(kNoHostNames);
  nextRun.RequirePassword("pw", "/ws", 9001);
  Response nextAnswer;
  Exchange(nextRun, MakeRequest({{"Host", "127.0.0.1:9001"}, credential}), nextAnswer);
  // A new middleware with the same password and port must draw a different value.
  EXPECT_NE(CookieOf(nextAnswer), cookie) << "every run has its own value";

  AccessMiddleware otherPort(kNoHostNames);
  otherPort.RequirePassword("pw", "/ws", 9002);
  Response otherPortAnswer;
  Exchange(otherPort, MakeRequest({{"Host", "127.0.0.1:9002"}, credential}), otherPortAnswer);
  EXPECT_TRUE(CookieOf(otherPortAnswer).starts_with("qmSession-9002=")) << "every port has its own name";

  // No cookie for an unsigned request, a wrong password, or a right credential that is refused for
  // its Origin.
  for (const auto& headers : std::vector<std::vector<HeaderField>>{
           {{"Host", "127.0.0.1:9001"}},                                           // not signed in
           {{"Host", "127.0.0.1:9001"}, {"Authorization", "Basic c2hhcmU6cHg="}},  // wrong password
           {{"Host", "127.0.0.1:9001"}, {"Origin", "http://evil.example"}, credential},
       }) {
    Response refused;
    Exchange(middleware, MakeRequest(headers), refused);
    EXPECT_FALSE(refused.Headers().Has("Set-Cookie"));
  }
  AccessMiddleware open(kNoHostNames);
  // An empty password leaves the server open, and an open server hands out no cookie.
  open.RequirePassword("", "/ws", 9001);
  Response withoutPassword;
  Exchange(open, MakeRequest({{"Host", "127.0.0.1:9001"}}), withoutPassword);
  EXPECT_FALSE(withoutPassword.Headers().Has("Set-Cookie"));
}

TEST(SessionCookie, AdmitsTheSocketHandshakeOnlyNeverAPage) {
  AccessMiddleware middleware(kNoHostNames);
  middleware.RequirePassword("pw", "/ws", 9001);
  Response signedIn;
  Exchange(middleware, MakeRequest({{"Host", "127.0.0.1:9001"}, {"Authorization", MakeExpectedAuthorization("pw")}}),
           signedIn);
  const std::string cookie = CookieOf(signedIn);
  std::string otherValue = cookie;
  // Changes the last character to get a same-length value that is wrong: '0' becomes '1', anything
  // else becomes '0'.
  otherValue.back() = otherValue.back() == '0' ? '1' : '0';

  struct Case {
    const char* name;
    Request request;
    int status;  // 0: admitted
  };
  // The cookie admits only a WebSocket upgrade to "/ws" with a matching Host and Origin. The exact
  // name and value may appear anywhere among other cookies, even beside a stale one. A page
  // request, an upgrade to another target, or a plain GET of "/ws" is still refused with 401.
  const Case cases[] = {
      {"Handshake", Upgrade("/ws", {{"Cookie", cookie}}), 0},
      {"AmongOtherCookies", Upgrade("/ws", {{"Cookie", "a=1; " + cookie + "; b=2"}}), 0},
      {"StaleCookieBeside", Upgrade("/ws", {{"Cookie", otherValue + "; " + cookie}}), 0},
      {"OtherValue", Upgrade("/ws", {{"Cookie", otherValue}}), 401},
      {"ValueCut", Upgrade("/ws", {{"Cookie", cookie.substr(0, cookie.size() - 1)}}), 401},
      {"OtherName", Upgrade("/ws", {{"Cookie", "x" + cookie}}), 401},
      {"OtherPortsName", Upgrade("/ws", {{"Cookie", "qmSession-9002" + cookie.substr(cookie.find('='))}}), 401},
      {"NameWithoutPort", Upgrade("/ws", {{"Cookie", "qmSession" + cookie.substr(cookie.find('='))}}), 401},
      {"Page", Request(Method::Get, "/", {{"Host", "127.0.0.1:9001"}, {"Cookie", cookie}}), 401},
      {"PageAsUpgrade", Upgrade("/?cmd=list", {{"Cookie", cookie}}), 401},
      {"SocketPathWithoutUpgrade", Request(Method::Get, "/ws", {{"Host", "127.0.0.1:9001"}, {"Cookie", cookie}}), 401},
      {"CrossOrigin", Upgrade("/ws", {{"Cookie", cookie}, {"Origin", "http://evil.example"}}), 403},
      {"ForeignHost",
       Request(Method::Get, "/ws", {{"Host", "evil.example:9001"}, {"Upgrade", "websocket"}, {"Cookie", cookie}}), 403},
  };
  for (const Case& c : cases) {
    Response response;
    middleware.Before(c.request, response);
    // Maps an open response to 0, so each case compares a single number.
    EXPECT_EQ(response.IsEnded() ? response.Status() : 0, c.status) << c.name;
  }

  AccessMiddleware nextRun(kNoHostNames);
  nextRun.RequirePassword("pw", "/ws", 9001);
  Response stale;
  nextRun.Before(Upgrade("/ws", {{"Cookie", cookie}}), stale);
  // The new middleware draws its own value, so a cookie from the earlier one no longer matches.
  EXPECT_EQ(stale.Status(), 401) << "a cookie of an earlier run is refused";
}

// Over real sockets: every refusal of the upload socket's upgrade, whether the before hook or the
// route's accept step makes it, carries the security headers.
TEST(WebSocketAdmission, RefusedUpgradesCarryTheSecurityHeaders) {
  // Shared, because the Application keeps the middleware for the requests it serves.
  auto middleware = std::make_shared<AccessMiddleware>(kNoHostNames);
  middleware->RequirePassword("pw", "/ws", 9001);
  Http::WebSocketRule rule;
  // The route's accept step refuses with 503 whenever the X-Busy header is present, even after the
  // middleware has admitted the request.
  rule.onAccept = [](const Request& request, std::optional<Response>& refusal) {
    if (request.HasHeader("X-Busy")) refusal.emplace(503);
  };
  Http::Application app;
  app.SetBindAddress("127.0.0.1").SetMiddleware(middleware).WebSocketRoute("/ws", std::move(rule));
  std::future<void> run = app.RunAsync();
  // The port is only known once the server has started, so it is read after the wait.
  ASSERT_TRUE(app.WaitForServerStart(std::chrono::seconds(10)));
  // The server's own origin, so that Origin matches Host for the cases that need it.
  const std::string origin = "http://127.0.0.1:" + std::to_string(app.BoundPort());
  const HeaderField credential{"Authorization", MakeExpectedAuthorization("pw")};

  // The three refusals come from three places: 403 from the origin rule, 401 from the missing
  // credential despite a matching origin, and 503 from onAccept with a valid credential.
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
  // The right credential and the server's own origin together upgrade, which shows the refusals
  // above came from their one differing header.
  EXPECT_TRUE(admitted.Connect(app.BoundPort(), "/ws", {credential, {"Origin", origin}}).upgraded);
  app.Stop();
  // Stop must let RunAsync return within ten seconds.
  EXPECT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
