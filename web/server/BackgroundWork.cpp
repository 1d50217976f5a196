/*
 * Runs posted jobs on a pool that starts lazily. Post queues each job under the single lock and
 * wakes one thread, starting the pool when it has none, and each thread loops in Serve taking jobs
 * from the front. Drain bumps the generation and takes both the queue and the threads out under
 * the lock, then wakes, discards and joins outside it. Sequence chains its own queue through the
 * pool by keeping one RunNext posted at a time.
 */
#include "web/server/BackgroundWork.h"

#include <algorithm>
#include <utility>

namespace WebAccess {

// A count of 0 still gives one thread.
BackgroundWork::BackgroundWork(std::size_t threads) : threadCount_(std::max<std::size_t>(1, threads)) {}

BackgroundWork::~BackgroundWork() {
  Drain();
}

void BackgroundWork::Post(std::function<void()> job) {
  {
    std::lock_guard guard(lock_);
    if (threads_.empty()) StartThreadsLocked();
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void BackgroundWork::StartThreadsLocked() {
  threads_.reserve(threadCount_);
  for (std::size_t i = 0; i < threadCount_; ++i)
    threads_.emplace_back([this, generation = generation_] { Serve(generation); });
}

void BackgroundWork::Drain() {
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> stopping;
  {
    std::lock_guard guard(lock_);
    ++generation_;
    dropped.swap(jobs_);
    stopping.swap(threads_);
  }
  wake_.notify_all();
  // Outside the lock: destroying a job may release what posts another one.
  dropped.clear();
  for (std::thread& thread : stopping) thread.join();
}

void BackgroundWork::Serve(std::uint64_t generation) {
  std::unique_lock guard(lock_);
  for (;;) {
    // Each thread keeps the generation it started in, so after a Drain it exits even if a later
    // Post has already started new threads and queued jobs.
    wake_.wait(guard, [&] { return generation != generation_ || !jobs_.empty(); });
    if (generation != generation_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    guard.unlock();
    try {
      job();
    } catch (...) {
    }
    job = nullptr;  // released before the lock is taken again
    guard.lock();
  }
}

void BackgroundWork::Sequence::Post(std::function<void()> job) {
  bool schedule = false;
  {
    std::lock_guard guard(lock_);
    jobs_.push_back(std::move(job));
    // Only the post that finds no run pending schedules RunNext; later posts just queue behind it.
    schedule = !std::exchange(scheduled_, true);
  }
  if (schedule) work_.Post([self = shared_from_this()] { self->RunNext(); });
}

void BackgroundWork::Sequence::RunNext() {
  std::function<void()> job;
  {
    std::lock_guard guard(lock_);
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
  work_.Post([self = shared_from_this()] { self->RunNext(); });
}

}  // namespace WebAccess
