// The jobs waiting for a thread of a BackgroundWork, and the order they start in: keys take turns,
// so one key's many jobs never keep another key's job waiting behind them all; a key may be held
// to fewer running jobs than there are threads, so it never takes every thread; jobs whose
// result nobody wants any more are dropped unrun; and the number waiting is bounded, so a flood
// is refused at once instead of held.
//
// Threads: none of its own and no lock; its owner calls it under its own lock. The stillWanted
// checks run there too, so they must be quick and must not lock anything the owner holds.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace WebAccess {

struct BackgroundJob {
  std::function<void()> run;
  // Jobs of one key take turns with the jobs of other keys.
  std::string key;
  // Asked before the job starts and when the queue is full; false drops the job unrun. Empty:
  // always wanted.
  std::function<bool()> stillWanted;

  bool IsWanted() const { return !stillWanted || stillWanted(); }
};

class JobQueue {
 public:
  struct Limits {
    // Waiting jobs beyond this many are refused; 0: no bound.
    std::size_t maxWaiting = 0;
    // Jobs of one key running at once; 0: no limit.
    std::size_t maxRunningPerKey = 0;
  };

  explicit JobQueue(Limits limits) : limits_(limits) {}

  // Queues the job, unless as many jobs as the bound allows wait and all of them are still
  // wanted. False when refused. Jobs found unwanted, and a refused job, are moved to `dropped`
  // for the caller to destroy once it holds no lock.
  bool Push(BackgroundJob job, std::vector<BackgroundJob>& dropped);
  // Whether Take would hand out a job (unwanted jobs included: taking drops them).
  bool HasStartable() const;
  // The next job to start, counted as running until Finished(its key): the first of the key
  // whose turn it is among those below their running limit. Unwanted jobs met on the way are
  // moved to `dropped`. Nothing when no job may start.
  std::optional<BackgroundJob> Take(std::vector<BackgroundJob>& dropped);
  void Finished(const std::string& key);
  // Every waiting job, for its owner to destroy; running counts stay until Finished.
  std::vector<BackgroundJob> TakeAll();

  std::size_t Waiting() const { return waiting_; }

 private:
  struct KeyState {
    std::deque<BackgroundJob> waiting;
    std::size_t running = 0;
  };

  bool MayStart(const KeyState& state) const;
  void DropUnwanted(std::vector<BackgroundJob>& dropped);
  void ForgetIfIdle(const std::string& key);

  const Limits limits_;
  std::unordered_map<std::string, KeyState> keys_;
  // The keys with waiting jobs, the one whose turn is next first.
  std::deque<std::string> turns_;
  std::size_t waiting_ = 0;
};

}  // namespace WebAccess
