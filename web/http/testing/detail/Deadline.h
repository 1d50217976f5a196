// Runs an io_context until an operation has completed or a deadline has passed.
#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>

namespace WebAccess::Http::Testing::detail {

// Leaves the operation pending when the deadline passes, so a later call can go on waiting.
inline bool RunUntilOrLeave(boost::asio::io_context& context, bool const& done, std::chrono::milliseconds timeout) {
  auto const deadline = std::chrono::steady_clock::now() + timeout;
  if (context.stopped()) context.restart();
  while (!done && context.run_one_until(deadline) > 0) {
  }
  return done;
}

// On the deadline the cancel step runs and the aborted handler is collected, so nothing stays
// pending.
template <class Cancel>
bool RunUntil(boost::asio::io_context& context, bool const& done, std::chrono::milliseconds timeout, Cancel cancel) {
  if (RunUntilOrLeave(context, done, timeout)) return true;
  cancel();
  if (context.stopped()) context.restart();
  while (!done && context.run_one() > 0) {
  }
  return false;
}

}  // namespace WebAccess::Http::Testing::detail
