#include "web/http/QueryString.h"
#include "web/http/Request.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace WebAccess::Http::Tests {
namespace {

struct QueryCase {
  char const* query;
  char const* name;
  std::optional<std::string> value;
};

// The first value of a name wins; "+" and "%XX" decode in names and values; a name without
// "=" has the empty value; a malformed escape stays as written instead of spoiling the rest.
QueryCase const kQueryCases[] = {
    {"cmd=list&id=ABC", "cmd", "list"},
    {"cmd=list&id=ABC", "id", "ABC"},
    {"cmd=list&cmd=download", "cmd", "list"},
    {"cmd", "cmd", ""},
    {"cmd&cmd=download", "cmd", ""},
    {"cmd=", "cmd", ""},
    {"id=a+b", "id", "a b"},
    {"id=a%20b", "id", "a b"},
    {"id=%41%42%43", "id", "ABC"},
    {"id=%c3%A9", "id", "\xC3\xA9"},
    {"id=%2B%26%3D", "id", "+&="},
    {"id=50%", "id", "50%"},
    {"id=%zz1", "id", "%zz1"},
    {"id=%4", "id", "%4"},
    {"id=%zz&cmd=view", "cmd", "view"},
    {"my+name=x", "my name", "x"},
    {"a%3Db=c", "a=b", "c"},
    {"id=x=y", "id", "x=y"},
    {"&&id=1&&", "id", "1"},
    {"", "id", std::nullopt},
    {"ids=1", "id", std::nullopt},
    {"=value", "", "value"},
};

TEST(QueryString, DecodesTheFirstValueOfEachName) {
  for (auto const& c : kQueryCases) {
    Request const request(Method::Get, std::string("/?") + c.query, {});
    auto const value = request.Query(c.name);
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.query << " / " << c.name;
    if (value) {
      EXPECT_EQ(std::string(*value), *c.value) << c.query << " / " << c.name;
    }
  }
}

TEST(QueryString, TargetWithoutQueryHasNoParameters) {
  Request const request(Method::Get, "/static/uploader.js", {});
  EXPECT_TRUE(request.QueryParameters().empty());
  EXPECT_EQ(request.Path(), "/static/uploader.js");
}

TEST(QueryString, KeepsOrderAndDuplicates) {
  auto const parameters = ParseQueryString("b=2&a=1&b=3");
  ASSERT_EQ(parameters.size(), 3u);
  EXPECT_EQ(parameters[0].name, "b");
  EXPECT_EQ(parameters[2].value, "3");
}

// Arbitrary bytes never throw or read out of bounds, and decoding never grows the text.
TEST(QueryString, SurvivesArbitraryInput) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string const alphabet = "%+&=aF09";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    int const length = round % 40;
    for (int i = 0; i < length; ++i)
      text.push_back(round % 2 ? static_cast<char>(byte(random)) : alphabet[byte(random) % alphabet.size()]);
    for (auto const& parameter : ParseQueryString(text))
      EXPECT_LE(parameter.name.size() + parameter.value.size(), text.size());
    EXPECT_LE(DecodeQueryComponent(text).size(), text.size());
  }
}

}  // namespace
}  // namespace WebAccess::Http::Tests
