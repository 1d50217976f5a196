// Slows down password guessing, one client address at a time: a few wrong credentials in a row
// are free, then every further one starts a pause that doubles up to a limit, and attempts
// during a pause are refused without looking at the credential. Another address is never held
// back. The activity log gets one line when an address starts failing and one summary when it
// stops (signs in, or stays quiet for a while), not one per attempt.
//
// The table of failing addresses is bounded. Addresses that find it full are not let go with
// fresh free failures: they share one run, so a crowd of addresses gets the allowance of one.
// While that run goes, every address without a run of its own is counted in it and shares its
// pauses.
//
// Threads: every operation may be called from any worker thread; one mutex guards the table,
// and reports are made after it is released.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace WebAccess {

// How patient the throttle is; the defaults suit a person at a browser.
struct SignInPolicy {
  // Wrong credentials in a row that cost nothing: a person mistyping now and then.
  std::size_t freeFailures = 5;
  std::chrono::milliseconds firstPause{1000};
  std::chrono::milliseconds longestPause{60000};
  // No attempt for this long (and no pause running) ends an address's run of failures.
  std::chrono::milliseconds quietPeriod{120000};
  // Addresses followed with a run of their own; further ones share one run.
  std::size_t maxAddresses = 4096;
};

class SignInThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // A client activity line about the address.
  using Reporter = std::function<void(std::string_view address, std::u16string_view message)>;

  explicit SignInThrottle(Reporter report, SignInPolicy policy = {}, Clock clock = &std::chrono::steady_clock::now);
  // Ends every run still going, as EndAllRuns does.
  ~SignInThrottle();
  SignInThrottle(SignInThrottle const&) = delete;
  SignInThrottle& operator=(SignInThrottle const&) = delete;

  // What is left of the address's pause, rounded up to whole seconds; zero when it may try.
  // An attempt during a pause is counted as refused.
  std::chrono::seconds PauseLeft(std::string_view address);
  void NoteFailure(std::string_view address);
  // Ends the address's own run; the shared run ends only by going quiet, so one address signing
  // in does not give the others their free failures again.
  void NoteSuccess(std::string_view address);
  // Reports the summary of every run still going and forgets them all: sharing stops, and the
  // summaries belong to its run.
  void EndAllRuns();

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Run {
    std::uint64_t failures = 0;
    std::uint64_t refused = 0;
    TimePoint pausedUntil{};
    TimePoint lastAttempt{};
  };

  struct Report {
    std::string address;
    std::u16string message;
  };

  // The addresses that found the table full, reported under the first of them.
  struct SharedRun {
    std::string firstAddress;
    Run run;
  };

  using RunTable = std::unordered_map<std::string, Run>;

  std::chrono::milliseconds PauseAfter(std::uint64_t failures) const;
  bool IsQuiet(Run const& run, TimePoint now) const;
  // The run that counts the address's attempts; null while it has none.
  Run* RunOf(std::string_view address);
  Run& StartRun(std::string_view address, std::vector<Report>& reports);
  void EndQuietRuns(TimePoint now, std::vector<Report>& reports);
  void Forget(RunTable::iterator run, std::vector<Report>& reports);
  void ForgetSharedRun(std::vector<Report>& reports);
  void UpdateRunCount();
  void Deliver(std::vector<Report> const& reports) const;

  Reporter report_;
  SignInPolicy const policy_;
  Clock clock_;
  std::mutex mutex_;
  RunTable runs_;
  std::optional<SharedRun> sharedRun_;
  // Lets the common case, nobody failing, skip the lock.
  std::atomic<std::size_t> runCount_{0};
  TimePoint nextSweep_{};
};

}  // namespace WebAccess
