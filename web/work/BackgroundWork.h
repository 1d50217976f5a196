// A few threads of their own for work that must not hold up an event loop: listing a folder of
// many thousand entries, writing what an upload connection receives. Each user owns its own
// BackgroundWork, so that one kind of work never waits behind another.
//
// Ownership and threads: Post and Sequence::Post may be called from any thread; Stop from one
// thread at a time, never from a job. The threads start with the first job after construction or
// after a Stop, so none are left between sharing runs. Jobs are owned by the queue until they
// start and by their thread while they run; a job that does not run (refused, dropped unwanted,
// or dropped by Stop) is destroyed without any lock held, so its destruction may post again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/work/JobQueue.h"

namespace WebAccess {

class BackgroundWork {
 public:
  struct Limits {
    std::size_t threads = 1;
    JobQueue::Limits queue;
  };

  explicit BackgroundWork(Limits limits);
  // Stops.
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Queues the job; false when it was refused (the queue is full, or a Stop is under way) and
  // destroyed unrun. What a job throws is dropped.
  bool Post(BackgroundJob job);
  bool Post(std::function<void()> run);

  // Jobs of one sequence run one at a time, in the order posted, each as one job of the work it
  // was made for, so that sequences take turns with each other. A sequence whose turn was dropped
  // or refused has ended: its waiting jobs are destroyed unrun, and so is anything posted to it
  // later.
  class Sequence : public std::enable_shared_from_this<Sequence> {
   public:
    explicit Sequence(BackgroundWork& work, std::string key = {}) : work_(work), key_(std::move(key)) {}
    // False when the sequence has ended; the job is then destroyed unrun.
    bool Post(std::function<void()> job);

   private:
    class Turn;

    void Schedule();
    void RunNext();
    void End();

    BackgroundWork& work_;
    const std::string key_;
    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
    bool scheduled_ = false;
    bool ended_ = false;
  };

  // Destroys the jobs not yet started, waits for the running ones to end and stops the threads.
  // Posts made meanwhile, such as a sequence's next turn posted as its job ends, are refused, so
  // when Stop returns no job runs or can run and nothing queued is held any more.
  void Stop();
  // Whether threads are started: from the first job after construction or after a Stop, until
  // the next Stop.
  bool HasThreads() const;

 private:
  void StartThreadsLocked();
  // Runs jobs until a Stop.
  void Serve();

  const std::size_t threadCount_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  JobQueue queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace WebAccess
