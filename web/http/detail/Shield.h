// Code from outside this layer (handlers, hooks, stream readers and progress callbacks, WebSocket
// callbacks) runs on the event loops; whatever it throws must stop here, turned into an outcome
// the caller handles, and never unwind through a loop.
#pragma once

#include <utility>

namespace WebAccess::Http::detail {

// True when the callback returned, false when it threw.
template <class Callback, class... Args>
bool CallShielded(Callback&& callback, Args&&... args) noexcept {
  try {
    std::forward<Callback>(callback)(std::forward<Args>(args)...);
    return true;
  } catch (...) {
    return false;
  }
}

// What the callback returned, or fallback when it threw.
template <class Result, class Callback, class... Args>
Result CallShieldedOr(Result fallback, Callback&& callback, Args&&... args) noexcept {
  try {
    return std::forward<Callback>(callback)(std::forward<Args>(args)...);
  } catch (...) {
    return fallback;
  }
}

}  // namespace WebAccess::Http::detail
