#include "web/server/SignInThrottle.h"

#include <algorithm>

#include "platform/Text.h"

namespace WebAccess {
namespace {

constexpr std::chrono::seconds kSweepInterval{1};
constexpr std::u16string_view kStartLine = u"Sign-in failed; further failures from this address are slowed down";

std::u16string SummaryLine(std::uint64_t failures, std::uint64_t refused) {
  return Platform::WidenBytes("Sign-in failures ended: " + std::to_string(failures) + " failed, " +
                              std::to_string(refused) + " refused while paused");
}

}  // namespace

SignInThrottle::SignInThrottle(Reporter report, SignInPolicy policy, Clock clock)
    : report_(std::move(report)), policy_(policy), clock_(std::move(clock)) {}

SignInThrottle::~SignInThrottle() {
  std::vector<Report> reports;
  while (!runs_.empty()) Forget(runs_.begin(), reports);
  Deliver(reports);
}

std::chrono::seconds SignInThrottle::PauseLeft(std::string_view address) {
  if (runCount_.load(std::memory_order_relaxed) == 0) return {};
  std::vector<Report> reports;
  std::chrono::seconds left{};
  {
    std::lock_guard lock(mutex_);
    const TimePoint now = clock_();
    EndQuietRuns(now, reports);
    const auto run = runs_.find(std::string(address));
    if (run != runs_.end() && now < run->second.pausedUntil) {
      ++run->second.refused;
      run->second.lastAttempt = now;
      left = std::chrono::ceil<std::chrono::seconds>(run->second.pausedUntil - now);
    }
  }
  Deliver(reports);
  return left;
}

void SignInThrottle::NoteFailure(std::string_view address) {
  std::vector<Report> reports;
  {
    std::lock_guard lock(mutex_);
    const TimePoint now = clock_();
    EndQuietRuns(now, reports);
    auto run = runs_.find(std::string(address));
    if (run == runs_.end()) {
      MakeRoom(reports);
      run = runs_.emplace(std::string(address), Run{}).first;
      runCount_.store(runs_.size(), std::memory_order_relaxed);
      reports.push_back(Report{run->first, std::u16string(kStartLine)});
    }
    Run& failing = run->second;
    ++failing.failures;
    failing.lastAttempt = now;
    failing.pausedUntil = now + PauseAfter(failing.failures);
  }
  Deliver(reports);
}

void SignInThrottle::NoteSuccess(std::string_view address) {
  if (runCount_.load(std::memory_order_relaxed) == 0) return;
  std::vector<Report> reports;
  {
    std::lock_guard lock(mutex_);
    const auto run = runs_.find(std::string(address));
    if (run != runs_.end()) Forget(run, reports);
  }
  Deliver(reports);
}

// Zero for the free failures, then firstPause doubling with every further one, up to the limit.
std::chrono::milliseconds SignInThrottle::PauseAfter(std::uint64_t failures) const {
  if (failures <= policy_.freeFailures) return {};
  std::chrono::milliseconds pause = policy_.firstPause;
  for (std::uint64_t beyond = failures - policy_.freeFailures - 1; beyond > 0 && pause < policy_.longestPause; --beyond)
    pause *= 2;
  return std::min(pause, policy_.longestPause);
}

void SignInThrottle::EndQuietRuns(TimePoint now, std::vector<Report>& reports) {
  if (now < nextSweep_) return;
  nextSweep_ = now + kSweepInterval;
  for (auto run = runs_.begin(); run != runs_.end();) {
    const Run& failing = run->second;
    const bool quiet = now >= failing.pausedUntil && now - failing.lastAttempt >= policy_.quietPeriod;
    auto const next = std::next(run);
    if (quiet) Forget(run, reports);
    run = next;
  }
}

void SignInThrottle::MakeRoom(std::vector<Report>& reports) {
  if (runs_.size() < policy_.maxAddresses) return;
  const auto quietest = std::min_element(runs_.begin(), runs_.end(), [](const auto& a, const auto& b) {
    return a.second.lastAttempt < b.second.lastAttempt;
  });
  Forget(quietest, reports);
}

void SignInThrottle::Forget(std::unordered_map<std::string, Run>::iterator run, std::vector<Report>& reports) {
  reports.push_back(Report{run->first, SummaryLine(run->second.failures, run->second.refused)});
  runs_.erase(run);
  runCount_.store(runs_.size(), std::memory_order_relaxed);
}

void SignInThrottle::Deliver(std::vector<Report> const& reports) const {
  if (!report_) return;
  for (const Report& line : reports) {
    try {
      report_(line.address, line.message);
    } catch (...) {
      // A log that cannot take the line must not turn a sign-in check into a failure.
    }
  }
}

}  // namespace WebAccess
