/*
 * Checks a Response on its own, with no connection: its defaults, case-insensitive header
 * replacement with line breaks stripped, how a stream body resets the status, the progress
 * callback and the headers, and that End only marks it ended.
 */
#include "web/http/Response.h"

#include <gtest/gtest.h>

namespace WebAccess::Http::Tests {
namespace {

TEST(Response, SetHeaderReplacesAndStripsLineBreaks) {
  Response response;
  response.SetHeader("X-Value", "one");
  // Header names match regardless of case, so this replaces the first field rather than adding
  // one. Dropping CR LF from the value leaves one field, so no separate Injected field can appear.
  response.SetHeader("x-value", "two\r\nInjected: yes");
  response.SetHeader("X-\nName", "v\r");

  ASSERT_EQ(response.Headers().Fields().size(), 2u);
  EXPECT_EQ(response.Header("X-VALUE"), "twoInjected: yes");
  EXPECT_EQ(response.Header("X-Name"), "v");
  EXPECT_FALSE(response.Headers().Has("Injected"));
}

TEST(Response, StartsAs200WithoutContentTypeOrBody) {
  Response const response;
  EXPECT_EQ(response.Status(), 200);
  EXPECT_TRUE(response.Headers().Fields().empty());
  EXPECT_TRUE(response.Body().empty());
  EXPECT_FALSE(response.IsStreamed());
  EXPECT_FALSE(response.IsEnded());
}

TEST(Response, SetStreamBodyClearsProgressAndSetsLengthAndType) {
  Response response;
  response.SetStatus(404);
  response.SetProgressCallback([](std::uint64_t) { return true; });

  // The length is larger than 32 bits, so the Content-Length check shows it is written in full.
  // Setting the stream also drops the earlier 404 and the progress callback.
  response.SetStreamBody(
      "file.bin", 1234567890123ull, [](char*, std::size_t) { return std::size_t{0}; }, "application/octet-stream");

  EXPECT_TRUE(response.IsStreamed());
  EXPECT_EQ(response.Status(), 200);
  EXPECT_FALSE(response.Progress());
  EXPECT_EQ(response.Stream().label, "file.bin");
  EXPECT_EQ(response.Stream().length, 1234567890123ull);
  EXPECT_EQ(response.Header("Content-Length"), "1234567890123");
  EXPECT_EQ(response.Header("Content-Type"), "application/octet-stream");

  response.SetProgressCallback([](std::uint64_t) { return false; });
  EXPECT_TRUE(response.Progress());
}

TEST(Response, EndWithoutConnectionOnlyMarksIt) {
  Response response(401);
  response.AppendBody("A sharing ");
  response.AppendBody("password");
  // With no connection, End only sets the ended flag, and calling it twice leaves the body as
  // appended.
  response.End();
  response.End();
  EXPECT_TRUE(response.IsEnded());
  EXPECT_EQ(response.Body(), "A sharing password");
}

}  // namespace
}  // namespace WebAccess::Http::Tests
