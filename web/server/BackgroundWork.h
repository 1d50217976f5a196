// A few threads of the server's own for requests whose work takes long, such as listing a
// folder of many thousand entries, so that the event loops that serve every other connection
// are never held up by it.
//
// Threads: Post runs on the server's worker threads, Drain on the host's thread. The threads
// start with the first job after construction or after a Drain, so none are left between
// sharing runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace WebAccess {

class BackgroundWork {
 public:
  explicit BackgroundWork(std::size_t threads);
  // Drains.
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Jobs start in the order they were posted, as threads come free. What a job throws is
  // dropped.
  void Post(std::function<void()> job);
  // Jobs of one sequence run one at a time, in the order posted, each as a job of the work it
  // was made for, so that sequences take turns with each other and with other jobs. A sequence
  // whose turn a Drain dropped runs nothing more.
  class Sequence : public std::enable_shared_from_this<Sequence> {
   public:
    explicit Sequence(BackgroundWork& work) : work_(work) {}
    void Post(std::function<void()> job);

   private:
    void RunNext();

    BackgroundWork& work_;
    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
    bool scheduled_ = false;
  };

  // Drops the jobs not yet started (each is destroyed unrun), waits for the running ones to
  // end and stops the threads.
  void Drain();

 private:
  void StartThreadsLocked();
  // Serves until a Drain ends the generation of threads it was started in.
  void Serve(std::uint64_t generation);

  const std::size_t threadCount_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::uint64_t generation_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace WebAccess
