#include "web/server/SignInThrottle.h"

#include <gtest/gtest.h>

#include <chrono>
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

// Followed addresses are bounded: when full, the one quiet for longest is summed up and let go.
TEST_F(ThrottleTest, FollowsABoundedNumberOfAddresses) {
  policy.maxAddresses = 2;
  auto throttle = MakeThrottle();
  throttle->NoteFailure("10.0.0.1");
  now += 1s;
  throttle->NoteFailure("10.0.0.2");
  now += 1s;
  throttle->NoteFailure("10.0.0.3");

  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[2], "10.0.0.1: Sign-in failures ended: 1 failed, 0 refused while paused");
}

// Through the middleware: a request without a credential (a browser before its prompt) is not a
// guess; wrong credentials are, and a pause refuses even the right one with 429.
TEST_F(ThrottleTest, MiddlewareCountsOnlyWrongCredentialsAndRefusesDuringAPause) {
  policy.freeFailures = 1;
  WebAccess::AccessMiddleware middleware(std::vector<std::string>{});
  middleware.RequirePassword("secret", "/ws");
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

}  // namespace
