#include "platform/detail/SizedQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Platform::Detail::QueryFill;
using Platform::Detail::QueryWithGrowingBuffer;

// A system answer of `needs[i]` bytes at the i-th call; the call fills the buffer when it is
// large enough, and says how large it must be otherwise.
struct GrowingAnswer {
  std::vector<std::uint32_t> needs;
  std::vector<std::uint32_t> offered;
  std::uint32_t filledAt = 0;  // the last byte of the answer written

  QueryFill operator()(unsigned char* buffer, std::uint32_t& size) {
    const std::uint32_t need = needs[std::min(offered.size(), needs.size() - 1)];
    offered.push_back(size);
    if (size < need) {
      size = need;
      return QueryFill::TooSmall;
    }
    filledAt = need - 1;
    buffer[filledAt] = 0xAB;
    return QueryFill::Filled;
  }
};

TEST(QueryWithGrowingBuffer, GrowsToTheAskedSizeAndStopsAfterThreeCalls) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> needs;
    std::vector<std::uint32_t> offered;  // the buffer size of each call made
    bool answered;
  } cases[] = {
      {"fits the first buffer", {100}, {16384}, true},
      {"grows once", {20000}, {16384, 20000}, true},
      {"grows between the calls, fits the third", {20000, 30000}, {16384, 20000, 30000}, true},
      {"keeps growing: no answer, and no fourth call", {20000, 30000, 40000, 50000}, {16384, 20000, 30000}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GrowingAnswer answer{c.needs, {}};
    const std::vector<unsigned char> buffer =
        QueryWithGrowingBuffer(16384, 3, [&answer](unsigned char* b, std::uint32_t& size) { return answer(b, size); });
    EXPECT_EQ(answer.offered, c.offered);
    EXPECT_EQ(!buffer.empty(), c.answered);
    if (c.answered) {
      EXPECT_EQ(buffer.size(), c.offered.back());
      EXPECT_EQ(buffer[answer.filledAt], 0xAB);
    }
  }
}

TEST(QueryWithGrowingBuffer, AFailedCallEndsTheQueryWithoutAnswer) {
  int calls = 0;
  const std::vector<unsigned char> buffer = QueryWithGrowingBuffer(16384, 3, [&calls](unsigned char*, std::uint32_t&) {
    ++calls;
    return QueryFill::Failed;
  });
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(calls, 1);
}

}  // namespace
