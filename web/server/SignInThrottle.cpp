/*
 * Counts wrong sign-ins per client address and turns them into growing pauses, using a table of
 * runs under one mutex and one run shared by the overflow. Each entry point first sweeps quiet
 * runs, then finds or starts the address's run and updates it. The report lines are gathered into
 * a local list under the lock and handed to the reporter once it is released. The atomic run count
 * mirrors the table's size plus the shared run, so callers can skip the lock when nothing is
 * failing.
 */
#include "web/server/SignInThrottle.h"

#include <algorithm>

#include "platform/Text.h"

namespace WebAccess {
namespace {

// Quiet runs are swept at most once a second, so frequent calls do not walk the whole table every
// time.
constexpr std::chrono::seconds kSweepInterval{1};
constexpr std::u16string_view kStartLine = u"Sign-in failed; further failures from this address are slowed down";
constexpr std::u16string_view kSharedStartLine =
    u"Sign-in failed while too many addresses are failing; failures from further addresses are slowed down together";

std::string Counts(std::uint64_t failures, std::uint64_t refused) {
  return std::to_string(failures) + " failed, " + std::to_string(refused) + " refused while paused";
}

std::u16string SummaryLine(std::uint64_t failures, std::uint64_t refused) {
  return Platform::WidenBytes("Sign-in failures ended: " + Counts(failures, refused));
}

std::u16string SharedSummaryLine(std::uint64_t failures, std::uint64_t refused) {
  return Platform::WidenBytes("Sign-in failures from further addresses ended: " + Counts(failures, refused));
}

}  // namespace

SignInThrottle::SignInThrottle(Reporter report, SignInPolicy policy, Clock clock)
    : report_(std::move(report)), policy_(policy), clock_(std::move(clock)) {}

SignInThrottle::~SignInThrottle() {
  EndAllRuns();
}

void SignInThrottle::EndAllRuns() {
  std::vector<Report> reports;
  {
    std::lock_guard lock(mutex_);
    while (!runs_.empty()) Forget(runs_.begin(), reports);
    ForgetSharedRun(reports);
  }
  Deliver(reports);
}

std::chrono::seconds SignInThrottle::PauseLeft(std::string_view address) {
  // With no run at all, no address can be paused.
  if (runCount_.load(std::memory_order_relaxed) == 0) return {};
  std::vector<Report> reports;
  std::chrono::seconds left{};
  {
    std::lock_guard lock(mutex_);
    const TimePoint now = clock_();
    EndQuietRuns(now, reports);
    // An address without a run of its own falls into the shared run when one exists, and then
    // waits out the shared pause.
    Run* const run = RunOf(address);
    if (run != nullptr && now < run->pausedUntil) {
      ++run->refused;
      run->lastAttempt = now;
      // Rounded up, so 1.2 s left reports 2 s and a running pause never reads as zero.
      left = std::chrono::ceil<std::chrono::seconds>(run->pausedUntil - now);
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
    Run* run = RunOf(address);
    Run& failing = run != nullptr ? *run : StartRun(address, reports);
    ++failing.failures;
    failing.lastAttempt = now;
    // With the default policy, failures 1 to 5 pause nothing, the 6th pauses 1 s, the 7th 2 s and
    // the 8th 4 s. From the 12th on, the pause is capped at 60 s.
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
  // Doubles once per failure past the first paid one. The loop stops as soon as the pause reaches
  // the limit, so a huge failure count neither loops long nor overflows the pause.
  for (std::uint64_t beyond = failures - policy_.freeFailures - 1; beyond > 0 && pause < policy_.longestPause; --beyond)
    pause *= 2;
  return std::min(pause, policy_.longestPause);
}

bool SignInThrottle::IsQuiet(Run const& run, TimePoint now) const {
  // A run ends only after its pause is over and quietPeriod has passed since the last attempt,
  // refused ones included.
  return now >= run.pausedUntil && now - run.lastAttempt >= policy_.quietPeriod;
}

SignInThrottle::Run* SignInThrottle::RunOf(std::string_view address) {
  const auto own = runs_.find(std::string(address));
  if (own != runs_.end()) return &own->second;
  return sharedRun_ ? &sharedRun_->run : nullptr;
}

// Called only for an address that RunOf finds no run for, so no shared run goes either.
SignInThrottle::Run& SignInThrottle::StartRun(std::string_view address, std::vector<Report>& reports) {
  Run* started = nullptr;
  // When the table is full, the address starts the one shared run instead. No shared run can exist
  // at that point, since RunOf would have returned it.
  if (runs_.size() < policy_.maxAddresses) {
    started = &runs_.emplace(std::string(address), Run{}).first->second;
    reports.push_back(Report{std::string(address), std::u16string(kStartLine)});
  } else {
    started = &sharedRun_.emplace(SharedRun{std::string(address), Run{}}).run;
    reports.push_back(Report{std::string(address), std::u16string(kSharedStartLine)});
  }
  UpdateRunCount();
  return *started;
}

void SignInThrottle::EndQuietRuns(TimePoint now, std::vector<Report>& reports) {
  if (now < nextSweep_) return;
  nextSweep_ = now + kSweepInterval;
  for (auto run = runs_.begin(); run != runs_.end();) {
    // The next iterator is taken before Forget erases the current entry, which invalidates it.
    auto const next = std::next(run);
    if (IsQuiet(run->second, now)) Forget(run, reports);
    run = next;
  }
  if (sharedRun_ && IsQuiet(sharedRun_->run, now)) ForgetSharedRun(reports);
}

void SignInThrottle::Forget(RunTable::iterator run, std::vector<Report>& reports) {
  reports.push_back(Report{run->first, SummaryLine(run->second.failures, run->second.refused)});
  runs_.erase(run);
  UpdateRunCount();
}

void SignInThrottle::ForgetSharedRun(std::vector<Report>& reports) {
  if (!sharedRun_) return;
  const Run& shared = sharedRun_->run;
  // The first address is moved into the report before the shared run is destroyed.
  reports.push_back(Report{std::move(sharedRun_->firstAddress), SharedSummaryLine(shared.failures, shared.refused)});
  sharedRun_.reset();
  UpdateRunCount();
}

void SignInThrottle::UpdateRunCount() {
  // Own runs plus one while the shared run exists.
  runCount_.store(runs_.size() + (sharedRun_ ? 1 : 0), std::memory_order_relaxed);
}

void SignInThrottle::Deliver(std::vector<Report> const& reports) const {
  // Without a reporter the lines are dropped.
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
