/*
 * Keeps each key's waiting jobs in its own deque and the keys that have waiting jobs in turns_, a
 * round-robin line. Push adds a key to the back of the line when its deque was empty, and Take
 * serves the first key below its running limit, then moves that key to the back. waiting_ counts
 * jobs across all deques. A key's entry is erased only once nothing waits and nothing runs, so
 * each job handed out by Take needs a Finished with its key.
 */
#include "web/work/JobQueue.h"

#include <utility>

namespace WebAccess {

bool JobQueue::Push(BackgroundJob job, std::vector<BackgroundJob>& dropped) {
  // Fullness is checked twice: unwanted jobs are swept out only when the bound is reached, and the
  // job is refused only if the sweep freed no slot. With maxWaiting 2 and both waiting jobs
  // unwanted, both are dropped and the new job is queued.
  const auto full = [this] { return limits_.maxWaiting != 0 && waiting_ >= limits_.maxWaiting; };
  if (full()) DropUnwanted(dropped);
  if (full()) {
    dropped.push_back(std::move(job));
    return false;
  }
  KeyState& state = keys_[job.key];
  // A key whose deque was empty is not in turns_, so it joins at the back of the line.
  if (state.waiting.empty()) turns_.push_back(job.key);
  state.waiting.push_back(std::move(job));
  ++waiting_;
  return true;
}

bool JobQueue::HasStartable() const {
  for (const std::string& key : turns_) {
    if (MayStart(keys_.at(key))) return true;
  }
  return false;
}

std::optional<BackgroundJob> JobQueue::Take(std::vector<BackgroundJob>& dropped) {
  for (auto turn = turns_.begin(); turn != turns_.end();) {
    KeyState& state = keys_.at(*turn);
    if (!MayStart(state)) {
      ++turn;
      continue;
    }
    while (!state.waiting.empty()) {
      BackgroundJob job = std::move(state.waiting.front());
      state.waiting.pop_front();
      --waiting_;
      // An unwanted job is dropped without counting as running, and the key's next job is tried.
      if (!job.IsWanted()) {
        dropped.push_back(std::move(job));
        continue;
      }
      ++state.running;
      // The key goes to the back of the line: every other key waiting gets its turn first.
      std::string key = std::move(*turn);
      turns_.erase(turn);
      if (!state.waiting.empty()) turns_.push_back(std::move(key));
      return job;
    }
    // Every waiting job of this key was unwanted, so the key leaves the line.
    const std::string key = std::move(*turn);
    turn = turns_.erase(turn);
    ForgetIfIdle(key);
  }
  return std::nullopt;
}

void JobQueue::Finished(const std::string& key) {
  const auto found = keys_.find(key);
  // An unknown key, or one with nothing running, is ignored, so running never wraps below zero.
  if (found == keys_.end() || found->second.running == 0) return;
  --found->second.running;
  ForgetIfIdle(key);
}

std::vector<BackgroundJob> JobQueue::TakeAll() {
  std::vector<BackgroundJob> all;
  all.reserve(waiting_);
  for (const std::string& key : turns_) {
    KeyState& state = keys_.at(key);
    for (BackgroundJob& job : state.waiting) all.push_back(std::move(job));
    state.waiting.clear();
  }
  const std::deque<std::string> keys = std::exchange(turns_, {});
  for (const std::string& key : keys) ForgetIfIdle(key);
  waiting_ = 0;
  return all;
}

bool JobQueue::MayStart(const KeyState& state) const {
  return limits_.maxRunningPerKey == 0 || state.running < limits_.maxRunningPerKey;
}

void JobQueue::DropUnwanted(std::vector<BackgroundJob>& dropped) {
  std::deque<std::string> turns;
  for (std::string& key : turns_) {
    KeyState& state = keys_.at(key);
    std::deque<BackgroundJob> kept;
    for (BackgroundJob& job : state.waiting) {
      if (job.IsWanted()) {
        kept.push_back(std::move(job));
      } else {
        dropped.push_back(std::move(job));
        --waiting_;
      }
    }
    state.waiting = std::move(kept);
    if (state.waiting.empty()) {
      ForgetIfIdle(key);
    } else {
      turns.push_back(std::move(key));
    }
  }
  turns_ = std::move(turns);
}

void JobQueue::ForgetIfIdle(const std::string& key) {
  const auto found = keys_.find(key);
  if (found != keys_.end() && found->second.waiting.empty() && found->second.running == 0) keys_.erase(found);
}

}  // namespace WebAccess
