// The only way code outside a worker's thread reaches that worker's event loop. Responses and
// WebSocket handles may outlive the whole run; once the gate is closed their posts are dropped
// instead of touching a destroyed event loop.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <mutex>
#include <utility>

namespace WebAccess::Http::detail {

// Shared by the worker, every response sink and every WebSocket handle of that worker.
class WorkerGate {
 public:
  explicit WorkerGate(boost::asio::io_context& context) : context_(&context) {}

  // A task that is not posted is destroyed by the caller after the lock is released, so its
  // destructor may post again without deadlocking.
  template <class Task>
  bool Post(Task&& task) {
    std::lock_guard lock(mutex_);
    if (!context_) return false;
    boost::asio::post(*context_, std::forward<Task>(task));
    return true;
  }

  // True on the worker's own thread while its event loop runs; work there need not be posted.
  bool IsCurrentThread() {
    std::lock_guard lock(mutex_);
    return context_ && context_->get_executor().running_in_this_thread();
  }

  void Close() {
    std::lock_guard lock(mutex_);
    context_ = nullptr;
  }

 private:
  std::mutex mutex_;
  boost::asio::io_context* context_;
};

}  // namespace WebAccess::Http::detail
