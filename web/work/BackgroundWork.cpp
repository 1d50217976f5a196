#include "web/work/BackgroundWork.h"

#include "platform/ThreadPriority.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace WebAccess {
namespace {

// Runs the job and lets go of everything it holds before its thread takes the lock again.
void RunAndRelease(BackgroundJob& job) {
  try {
    job.run();
  } catch (...) {
  }
  job.run = nullptr;
  job.stillWanted = nullptr;
}

}  // namespace

BackgroundWork::BackgroundWork(Limits limits)
    : threadCount_(std::max<std::size_t>(1, limits.threads)), queue_(limits.queue) {}

BackgroundWork::~BackgroundWork() {
  Stop();
}

bool BackgroundWork::Post(std::function<void()> run) {
  return Post(BackgroundJob{std::move(run), {}, {}});
}

bool BackgroundWork::Post(BackgroundJob job) {
  // Declared first, so that what is dropped is destroyed after the lock is released.
  std::vector<BackgroundJob> dropped;
  bool queued = false;
  {
    std::lock_guard guard(lock_);
    if (stopping_) {
      dropped.push_back(std::move(job));
    } else {
      queued = queue_.Push(std::move(job), dropped);
      if (queued && threads_.empty()) StartThreadsLocked();
    }
  }
  if (queued) wake_.notify_one();
  return queued;
}

void BackgroundWork::StartThreadsLocked() {
  threads_.reserve(threadCount_);
  for (std::size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Serve(); });
}

void BackgroundWork::Stop() {
  std::vector<BackgroundJob> dropped;
  std::vector<std::thread> stopping;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    dropped = queue_.TakeAll();
    stopping.swap(threads_);
  }
  wake_.notify_all();
  // Outside the lock: destroying a job may release what posts another one (refused now).
  dropped.clear();
  for (std::thread& thread : stopping) thread.join();
  std::lock_guard guard(lock_);
  stopping_ = false;
}

bool BackgroundWork::HasThreads() const {
  std::lock_guard guard(lock_);
  return !threads_.empty();
}

void BackgroundWork::Serve() {
  Platform::LowerCurrentThreadPriority();
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [&] { return stopping_ || queue_.HasStartable(); });
    if (stopping_) return;
    std::vector<BackgroundJob> dropped;
    std::optional<BackgroundJob> job = queue_.Take(dropped);
    guard.unlock();
    dropped.clear();
    if (job) RunAndRelease(*job);
    guard.lock();
    if (job) queue_.Finished(job->key);
  }
}

// ---- sequences ----------------------------------------------------------------------------

// One turn of a sequence on the work's threads. A turn destroyed without having run was dropped
// or refused, and with it the sequence ends.
class BackgroundWork::Sequence::Turn {
 public:
  explicit Turn(std::shared_ptr<Sequence> sequence) : sequence_(std::move(sequence)) {}
  ~Turn() {
    if (!ran_) sequence_->End();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  void Run() {
    ran_ = true;
    sequence_->RunNext();
  }

 private:
  const std::shared_ptr<Sequence> sequence_;
  bool ran_ = false;
};

bool BackgroundWork::Sequence::Post(std::function<void()> job) {
  bool schedule = false;
  {
    std::lock_guard guard(lock_);
    if (ended_) return false;
    jobs_.push_back(std::move(job));
    schedule = !std::exchange(scheduled_, true);
  }
  if (schedule) Schedule();
  std::lock_guard guard(lock_);
  return !ended_;
}

void BackgroundWork::Sequence::Schedule() {
  auto turn = std::make_shared<Turn>(shared_from_this());
  work_.Post(BackgroundJob{[turn = std::move(turn)] { turn->Run(); }, key_, {}});
}

void BackgroundWork::Sequence::RunNext() {
  std::function<void()> job;
  {
    std::lock_guard guard(lock_);
    if (jobs_.empty()) {
      scheduled_ = false;
      return;
    }
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  try {
    job();
  } catch (...) {
  }
  job = nullptr;
  {
    std::lock_guard guard(lock_);
    if (jobs_.empty()) {
      scheduled_ = false;
      return;
    }
  }
  Schedule();
}

void BackgroundWork::Sequence::End() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard guard(lock_);
  ended_ = true;
  dropped.swap(jobs_);
}

}  // namespace WebAccess
