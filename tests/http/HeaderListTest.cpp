/*
 * Checks how HeaderList looks fields up and replaces them, and how Request splits its target.
 * Header names match regardless of case, and the first matching field wins. Set replaces every
 * field of a name with one field at the first one's position. Query names match case-sensitively,
 * and query values come back percent-decoded.
 */
#include "web/http/HeaderList.h"
#include "web/http/Request.h"

#include <gtest/gtest.h>

namespace WebAccess::Http::Tests {
namespace {

TEST(HeaderList, LooksNamesUpIgnoringCase) {
  HeaderList const headers({{"Content-Type", "text/plain"}, {"X-Twice", "first"}, {"x-twice", "second"}});

  EXPECT_EQ(headers.Get("content-type"), "text/plain");
  EXPECT_EQ(headers.Get("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(headers.Get("x-TWICE"), "first");
  // A missing name gives an empty string, and Has needs the whole name to match, not a prefix.
  EXPECT_EQ(headers.Get("Missing"), "");
  EXPECT_FALSE(headers.Has("Missing"));
  EXPECT_FALSE(headers.Has("Content-Typ"));
}

TEST(HeaderList, SetReplacesEveryFieldOfTheNameInPlace) {
  HeaderList headers({{"A", "1"}, {"X-Value", "old"}, {"B", "2"}, {"x-value", "older"}});

  headers.Set("X-VALUE", "new");

  ASSERT_EQ(headers.Fields().size(), 3u);
  // The kept field stays at position 1, spelled as given to Set, while the trailing "x-value" is
  // removed.
  EXPECT_EQ(headers.Fields()[1].name, "X-VALUE");
  EXPECT_EQ(headers.Fields()[1].value, "new");
  EXPECT_EQ(headers.Fields()[2].name, "B");
}

TEST(Request, SplitsTargetIntoPathAndQueryAndKeepsHeaders) {
  Request const request(Method::Get, "/a/b?cmd=list&id=X%20Y", {{"Origin", "http://h"}}, "10.0.0.2");

  EXPECT_EQ(request.Path(), "/a/b");
  EXPECT_EQ(request.Target(), "/a/b?cmd=list&id=X%20Y");
  EXPECT_EQ(request.Query("cmd"), "list");
  // "X%20Y" decodes to "X Y".
  EXPECT_EQ(request.Query("id"), "X Y");
  EXPECT_EQ(request.Query("CMD"), std::nullopt);
  EXPECT_EQ(request.Header("origin"), "http://h");
  EXPECT_EQ(request.Header("Host"), "");
  EXPECT_EQ(request.RemoteAddress(), "10.0.0.2");
  EXPECT_EQ(request.MethodText(), "GET");
}

}  // namespace
}  // namespace WebAccess::Http::Tests
