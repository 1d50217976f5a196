#include "web/server/SignInThrottle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "web/http/Request.h"
#include "web/http/Response.h"
#include "web/server/AccessMiddleware.h"

namespace {

using namespace std::chrono_literals;
using WebAccess::SignInThrottle;
using TimePoint = std::chrono::steady_clock::time_point;

// A throttle on a clock the test moves, reporting into a list of "address: line" texts.
class ThrottleTest : public testing::Test {
 protected:
  WebAccess::SignInPolicy policy;
  TimePoint now{std::chrono::hours(1)};
  std::vector<std::string> reports;

  std::unique_ptr<SignInThrottle> MakeThrottle() {
    return std::make_unique<SignInThrottle>(
        [this](std::string_view address, std::u16string_view line) {
          reports.push_back(std::string(address) + ": " + Platform::Utf16ToUtf8Lenient(line));
        },
        policy, [this] { return now; });
  }
};

// The pause that follows each failure, tried right when the previous pause ends.
TEST_F(ThrottleTest, PausesStartAfterTheFreeFailuresAndDoubleUpToTheLimit) {
  policy.freeFailures = 3;
  policy.firstPause = 1s;
  policy.longestPause = 10s;
  auto throttle = MakeThrottle();
  const std::vector<std::chrono::seconds> expected{0s, 0s, 0s, 1s, 2s, 4s, 8s, 10s, 10s};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(throttle->PauseLeft("10.0.0.2"), 0s) << "attempt " << i + 1;
    throttle->NoteFailure("10.0.0.2");
    EXPECT_EQ(throttle->PauseLeft("10.0.0.2"), expected[i]) << "after failure " << i + 1;
    now += expected[i];
  }
}

TEST_F(ThrottleTest, AnotherAddressIsNeverHeldBack) {
  policy.freeFailures = 1;
  auto throttle = MakeThrottle();
  throttle->NoteFailure("10.0.0.2");
  throttle->NoteFailure("10.0.0.2");

  EXPECT_GT(throttle->PauseLeft("10.0.0.2"), 0s);
  EXPECT_EQ(throttle->PauseLeft("10.0.0.3"), 0s);
}

TEST_F(ThrottleTest, OneLineWhenFailingStartsAndOneSummaryWhenItStops) {
  policy.freeFailures = 2;
  auto throttle = MakeThrottle();
  for (int i = 0; i < 3; ++i) throttle->NoteFailure("10.0.0.2");
  for (int i = 0; i < 4; ++i) throttle->PauseLeft("10.0.0.2");
  EXPECT_EQ(reports,
            std::vector<std::string>{"10.0.0.2: Sign-in failed; further failures from this address are slowed down"});

  now += policy.quietPeriod;
  EXPECT_EQ(throttle->PauseLeft("10.0.0.9"), 0s);  // any later check ends quiet runs

  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], "10.0.0.2: Sign-in failures ended: 3 failed, 4 refused while paused");
  // A new run starts fresh, with its own line and its free failures.
  throttle->NoteFailure("10.0.0.2");
  EXPECT_EQ(throttle->PauseLeft("10.0.0.2"), 0s);
  EXPECT_EQ(reports.size(), 3u);
}

TEST_F(ThrottleTest, SigningInEndsTheRunWithItsSummary) {
  auto throttle = MakeThrottle();
  throttle->NoteFailure("10.0.0.2");
  throttle->NoteSuccess("10.0.0.2");
  throttle->NoteSuccess("10.0.0.2");

  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], "10.0.0.2: Sign-in failures ended: 1 failed, 0 refused while paused");
}

TEST_F(ThrottleTest, RunsStillGoingAreSummedUpWhenTheThrottleGoes) {
  auto throttle = MakeThrottle();
  throttle->NoteFailure("10.0.0.2");
  throttle.reset();

  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], "10.0.0.2: Sign-in failures ended: 1 failed, 0 refused while paused");
}

// Followed addresses are bounded, and a full table lets no address start afresh: addresses that
// find it full share one run, with one free allowance, one start line and one summary.
TEST_F(ThrottleTest, AddressesBeyondTheTableShareOneRun) {
  policy.maxAddresses = 2;
  policy.freeFailures = 1;
  auto throttle = MakeThrottle();
  throttle->NoteFailure("10.0.0.1");
  throttle->NoteFailure("10.0.0.2");
  throttle->NoteFailure("10.0.0.3");
  EXPECT_EQ(throttle->PauseLeft("10.0.0.3"), 0s) << "the shared run's free failure";
  throttle->NoteFailure("10.0.0.4");

  EXPECT_EQ(throttle->PauseLeft("10.0.0.4"), 1s) << "the shared run's second failure";
  EXPECT_EQ(throttle->PauseLeft("10.0.0.3"), 1s);
  EXPECT_EQ(throttle->PauseLeft("10.0.0.5"), 1s) << "an address without a run of its own is in the shared one";
  EXPECT_EQ(throttle->PauseLeft("10.0.0.1"), 0s) << "the table keeps its own runs";
  throttle->NoteFailure("10.0.0.1");
  EXPECT_EQ(throttle->PauseLeft("10.0.0.1"), 1s);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "10.0.0.1: Sign-in failed; further failures from this address are slowed down",
                         "10.0.0.2: Sign-in failed; further failures from this address are slowed down",
                         "10.0.0.3: Sign-in failed while too many addresses are failing; failures from further "
                         "addresses are slowed down together",
                     }));

  now += policy.quietPeriod + policy.firstPause;
  EXPECT_EQ(throttle->PauseLeft("10.0.0.9"), 0s);
  EXPECT_THAT(reports, testing::IsSupersetOf({
                           "10.0.0.1: Sign-in failures ended: 2 failed, 1 refused while paused",
                           "10.0.0.2: Sign-in failures ended: 1 failed, 0 refused while paused",
                           "10.0.0.3: Sign-in failures from further addresses ended: 2 failed, 3 refused while paused",
                       }));
  EXPECT_EQ(reports.size(), 6u);
}

// Through the middleware: a request without a credential (a browser before its prompt) is not a
// guess; wrong credentials are, and a pause refuses even the right one with 429.
TEST_F(ThrottleTest, MiddlewareCountsOnlyWrongCredentialsAndRefusesDuringAPause) {
  policy.freeFailures = 1;
  WebAccess::AccessMiddleware middleware(std::vector<std::string>{});
  middleware.RequirePassword("secret", "/ws", 9001);
  middleware.signInThrottle = MakeThrottle();
  const auto answer = [&](std::vector<WebAccess::Http::HeaderField> headers) {
    WebAccess::Http::Response response;
    middleware.Before(WebAccess::Http::Request(WebAccess::Http::Method::Get, "/", std::move(headers), "10.0.0.2"),
                      response);
    return response.IsEnded() ? response.Status() : 200;
  };
  const WebAccess::Http::HeaderField wrong{"Authorization", WebAccess::MakeExpectedAuthorization("guess")};
  const WebAccess::Http::HeaderField right{"Authorization", WebAccess::MakeExpectedAuthorization("secret")};

  for (int i = 0; i < 5; ++i) EXPECT_EQ(answer({}), 401);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(answer({wrong}), 401);
  EXPECT_EQ(answer({wrong}), 401);
  EXPECT_EQ(answer({right}), 429);
  now += policy.firstPause;
  EXPECT_EQ(answer({right}), 200);
  EXPECT_EQ(reports.back(), "10.0.0.2: Sign-in failures ended: 2 failed, 1 refused while paused");
}

// What a client sees of one answer.
struct Answer {
  int status = 0;
  std::vector<WebAccess::Http::HeaderField> headers;
  std::string body;

  bool HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& field) { return WebAccess::Http::HeaderNamesEqual(field.name, name); });
  }
  std::string Cookie() const {
    for (const auto& field : headers)
      if (WebAccess::Http::HeaderNamesEqual(field.name, "Set-Cookie"))
        return field.value.substr(0, field.value.find(';'));
    return {};
  }
  bool operator==(const Answer& other) const {
    const auto same = [](const WebAccess::Http::HeaderField& a, const WebAccess::Http::HeaderField& b) {
      return WebAccess::Http::HeaderNamesEqual(a.name, b.name) && a.value == b.value;
    };
    return status == other.status && body == other.body &&
           std::equal(headers.begin(), headers.end(), other.headers.begin(), other.headers.end(), same);
  }
};

void PrintTo(const Answer& answer, std::ostream* out) {
  *out << answer.status;
  for (const auto& field : answer.headers) *out << " | " << field.name << ": " << field.value;
  *out << " | " << answer.body;
}

// The middleware as the server runs it, with a route that answers every request it lets through.
class GuardedRouteTest : public ThrottleTest {
 protected:
  GuardedRouteTest() : middleware(std::vector<std::string>{}) {
    policy.freeFailures = 1;
    middleware.RequirePassword("secret", "/ws", 9001);
    middleware.signInThrottle = MakeThrottle();
  }

  Answer Exchange(std::vector<WebAccess::Http::HeaderField> headers, std::string address = "10.0.0.2") {
    headers.push_back({"Host", "127.0.0.1:9001"});
    const WebAccess::Http::Request request(WebAccess::Http::Method::Get, "/", std::move(headers), std::move(address));
    WebAccess::Http::Response response;
    middleware.Before(request, response);
    if (!response.IsEnded()) {
      response.SetBody("the page");
      response.End();
    }
    middleware.After(request, response);
    return Answer{response.Status(), response.Headers().Fields(), response.Body()};
  }

  // Wrong credentials from the address until it is paused.
  void PauseByGuessing(const std::string& address = "10.0.0.2") {
    for (int guess = 0; guess < 10 && Exchange({wrong}, address).status != 429; ++guess) {
    }
    ASSERT_EQ(Exchange({wrong}, address).status, 429);
  }

  WebAccess::AccessMiddleware middleware;
  const WebAccess::Http::HeaderField right{"Authorization", WebAccess::MakeExpectedAuthorization("secret")};
  const WebAccess::Http::HeaderField wrong{"Authorization", WebAccess::MakeExpectedAuthorization("guess")};
};

// A refused answer tells nothing of the credential it refused: during a pause the right password
// is answered exactly as a wrong one, without a cookie to tell them apart.
TEST_F(GuardedRouteTest, DuringAPauseEveryCredentialGetsTheSameAnswer) {
  PauseByGuessing();
  const Answer refused = Exchange({wrong});
  ASSERT_EQ(refused.status, 429);
  EXPECT_FALSE(refused.HasHeader("Set-Cookie"));

  const std::vector<std::pair<std::string, std::vector<WebAccess::Http::HeaderField>>> cases = {
      {"right", {right}},
      {"another wrong one", {{"Authorization", WebAccess::MakeExpectedAuthorization("a much longer guess")}}},
      {"none", {}},
      {"right with a forged cookie", {right, {"Cookie", "qmSession=00112233445566778899aabbccddeeff"}}},
      {"right, twice", {right, right}},
  };
  for (const auto& [name, headers] : cases) EXPECT_EQ(Exchange(headers), refused) << name;
}

// A browser that signed in before the pause brings its session cookie along; another client
// guessing from the same address (the same household's router) does not lock it out, and its
// page loads do not end the guesser's run either.
TEST_F(GuardedRouteTest, ABrowserThatSignedInBeforeIsServedDuringAnotherClientsPause) {
  const Answer signIn = Exchange({right});
  ASSERT_EQ(signIn.status, 200);
  const std::string cookie = signIn.Cookie();
  ASSERT_FALSE(cookie.empty());
  PauseByGuessing();

  EXPECT_EQ(Exchange({right, {"Cookie", cookie}}).status, 200);
  EXPECT_EQ(Exchange({right, {"Cookie", "a=1; " + cookie}}).status, 200);
  EXPECT_NE(Exchange({{"Cookie", cookie}}).status, 200) << "the cookie is no password for pages";
  std::string forged = cookie;
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(Exchange({right, {"Cookie", forged}}).status, 429);
  EXPECT_EQ(Exchange({right}).status, 429);
  EXPECT_EQ(Exchange({wrong}).status, 429) << "the guesser is still paused";
  EXPECT_EQ(reports.size(), 1u) << "only the start line; the guesser's run goes on";
}

}  // namespace
