// The pattern of system queries that fill a caller's buffer and, when it is too small, say how
// large it must be: the answer can grow between two calls (an adapter or address added
// meanwhile), so the call is repeated with the size asked for, a bounded number of times.
#pragma once

#include <cstdint>
#include <vector>

namespace Platform::Detail {

enum class QueryFill {
  Filled,    // the buffer holds the answer
  TooSmall,  // the size argument now holds the size the answer needs
  Failed,
};

// Calls fill(buffer, size) first with initialSize bytes, then with each size it asks for, making
// at most maxCalls calls in all. The buffer of the call that filled it, or an empty one when no
// call did.
template <class Fill>
std::vector<unsigned char> QueryWithGrowingBuffer(std::uint32_t initialSize, int maxCalls, Fill fill) {
  std::uint32_t size = initialSize;
  std::vector<unsigned char> buffer;
  for (int call = 0; call < maxCalls; ++call) {
    buffer.assign(size, 0);
    switch (fill(buffer.data(), size)) {
      case QueryFill::Filled:
        return buffer;
      case QueryFill::TooSmall:
        continue;
      case QueryFill::Failed:
        return {};
    }
  }
  return {};
}

}  // namespace Platform::Detail
