#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
  std::string name;
  std::string utf8;
  std::optional<std::u16string> strict;  // nullopt: refused
  std::u16string lenient;
};

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, StrictRefusesAndLenientReplaces) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(Platform::Utf8ToUtf16Strict(c.utf8), c.strict);
  EXPECT_EQ(Platform::Utf8ToUtf16Lenient(c.utf8), c.lenient);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decoding,
    testing::Values(Utf8Case{"Empty", "", u"", u""}, Utf8Case{"Ascii", "abc", u"abc", u"abc"},
                    Utf8Case{"TwoByte", "\xC3\xA9", u"\u00E9", u"\u00E9"},
                    Utf8Case{"ThreeByte", "\xE2\x82\xAC", u"\u20AC", u"\u20AC"},
                    Utf8Case{"FourByteBecomesPair", "\xF0\x9F\x98\x80", u"\U0001F600", u"\U0001F600"},
                    Utf8Case{"Overlong", "\xC0\xAF", std::nullopt, u"\uFFFD\uFFFD"},
                    Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"AboveMaximum", "\xF4\x90\x80\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"CutSequence", "a\xE2\x82", std::nullopt, u"a\uFFFD\uFFFD"},
                    Utf8Case{"LoneContinuation", "\x80z", std::nullopt, u"\uFFFDz"}),
    [](const auto& info) { return info.param.name; });

TEST(Utf16Encoding, StrictRefusesUnpairedSurrogatesLenientReplacesThem) {
  const std::u16string lone =
      u"a\xD800"
      u"b";
  EXPECT_FALSE(Platform::Utf16ToUtf8Strict(lone).has_value());
  EXPECT_EQ(Platform::Utf16ToUtf8Lenient(lone),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Platform::Utf16ToUtf8Strict(u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(Utf16Encoding, RoundTripsEveryPlane) {
  const std::u16string text = u"x\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
  EXPECT_EQ(Platform::Utf8ToUtf16Strict(*Platform::Utf16ToUtf8Strict(text)), text);
}

TEST(ByteWidening, KeepsEachByteValue) {
  EXPECT_EQ(Platform::WidenBytes(std::string("a\xFF\x00", 3)), std::u16string(u"a\u00FF\0", 3));
}

TEST(SingleByteCodePage, MapsTheWindows1252Range) {
  EXPECT_EQ(Platform::SingleByteToUtf16("\x80\x9F\xA0\xE9"), u"\u20AC\u0178\u00A0\u00E9");
}

TEST(ValidUtf8Prefix, StopsBeforeACutSequence) {
  EXPECT_EQ(Platform::ValidUtf8PrefixLength("ab\xC3\xA9\xE2\x82"), 4u);
  EXPECT_EQ(Platform::ValidUtf8PrefixLength("\xC3\xA9"), 2u);
}

}  // namespace
