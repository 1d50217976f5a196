// Operations the host calls through the DLL boundary answer with a plain value whatever
// happens behind them: an exception unwinding into a host built with another compiler would
// end the host.
#pragma once

#include <utility>

namespace Extension {

template <typename Result, typename Operation>
Result Guarded(Result onFailure, Operation&& operation) noexcept {
  try {
    return std::forward<Operation>(operation)();
  } catch (...) {
    return onFailure;
  }
}

template <typename Operation>
void Guarded(Operation&& operation) noexcept {
  try {
    std::forward<Operation>(operation)();
  } catch (...) {
  }
}

}  // namespace Extension
