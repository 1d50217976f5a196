/*
 * Pins down the text helpers the page builders use. HtmlEscape replaces five markup characters and
 * copies every other byte. PercentEncode turns bytes outside a small kept set into %XX. WideToUtf8
 * converts UTF-16 leniently, writing the replacement character for unpaired surrogates. The
 * one-step AppendWideHtmlEscaped must equal converting and then escaping, and the conversion's
 * length limit is tested on memory that faults on any read.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstdint>
#include <limits>

#include "web/pages/HtmlText.h"

namespace WebAccess {
namespace {

struct EscapeCase {
  std::string_view input;
  std::string_view expected;
};

TEST(HtmlEscapeTest, ReplacesTheFiveBytesAndCopiesEverythingElse) {
  // Multi-byte UTF-8, an embedded NUL and invalid bytes pass through untouched. An existing entity
  // such as "&amp;" is escaped again rather than recognised.
  const EscapeCase cases[] = {
      {"a<b & \"c\" 'd'", "a&lt;b &amp; &quot;c&quot; &#39;d&#39;"},
      {"", ""},
      {"plain name.txt", "plain name.txt"},
      {"<<>>", "&lt;&lt;&gt;&gt;"},
      {"&amp;", "&amp;amp;"},
      {"\xC3\xA4<\xE2\x82\xAC>\xF0\x9F\x98\x80", "\xC3\xA4&lt;\xE2\x82\xAC&gt;\xF0\x9F\x98\x80"},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
      {"\xFF\xFE'", "\xFF\xFE&#39;"},
  };
  // Streaming the input into the message makes a failing case name itself.
  for (const auto& c : cases) EXPECT_EQ(HtmlEscape(c.input), c.expected) << c.input;
}

struct PercentCase {
  std::u16string_view name;
  std::string_view expected;
};

TEST(PercentEncodeTest, EncodesTheUtf8FormOfNames) {
  // Tilde and space become %7E and %20. Letters, digits, '-', '.' and '_' pass through unchanged.
  const PercentCase cases[] = {
      {u"\u00E4 b~.txt", "%C3%A4%20b%7E.txt"},
      {u"\u00E9", "%C3%A9"},
      {u"~", "%7E"},
      {u" ", "%20"},
      {u"", ""},
      {u"AZaz09-._", "AZaz09-._"},
      {u"/?&=+%#;'\"", "%2F%3F%26%3D%2B%25%23%3B%27%22"},
      {u"\U0001F600", "%F0%9F%98%80"},
      // An unpaired surrogate reaches the header as the replacement character.
      {u"a\xD800z", "a%EF%BF%BDz"},
  };
  // Each name goes through WideToUtf8 first, so every character is encoded as its UTF-8 bytes. One
  // character outside the basic plane therefore gives four %XX groups.
  for (const auto& c : cases) EXPECT_EQ(PercentEncode(WideToUtf8(c.name)), c.expected);
}

TEST(PercentEncodeTest, EncodesEveryByteValueOutsideTheKeptSet) {
  // The explicit length of 4 keeps the leading NUL as part of the input.
  EXPECT_EQ(PercentEncode(std::string_view("\x00\x7F\x80\xFF", 4)), "%00%7F%80%FF");
}

struct WideCase {
  std::u16string_view input;
  std::string_view expected;
};

TEST(WideToUtf8Test, ConvertsLenientlyAndGivesEmptyForEmpty) {
  const WideCase cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"x\xD800", "x\xEF\xBF\xBD"},
      {u"\xDC00y", "\xEF\xBF\xBDy"},
      {std::u16string_view(u"a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(WideToUtf8(c.input), c.expected);
}

// A text over the conversion's limit is refused before a single unit is read: the view points
// at reserved memory that may not be touched, so any read would crash the test.
TEST(WideToUtf8Test, RefusesTextLongerThanTheConversionTakesWithoutReadingIt) {
  // INT32_MAX + 1 units is one more than a signed 32-bit count can hold. At 2 bytes per unit the
  // view spans 2^32 bytes, the 4 GiB named in the skip messages.
  const std::size_t units = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) + 1;
  const std::size_t bytes = units * sizeof(char16_t);
#ifdef _WIN32
  void* region = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  if (region == nullptr) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
#else
  void* region = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
#endif
  // The view has the full length over inaccessible memory, so WideToUtf8 can return without
  // crashing only if its length check comes before any read.
  const std::u16string_view huge(static_cast<const char16_t*>(region), units);
  EXPECT_EQ(WideToUtf8(huge), "");
#ifdef _WIN32
  VirtualFree(region, 0, MEM_RELEASE);
#else
  munmap(region, bytes);
#endif
}

// The page builder converts and escapes names in one step; it must match the two steps.
TEST(AppendWideHtmlEscapedTest, EqualsEscapingTheUtf8Form) {
  // The texts put special characters at both ends and side by side, and add a NUL, an unpaired
  // surrogate and DEL before a quote. At these edges converting and escaping in one pass must
  // match doing the two apart.
  const std::u16string texts[] = {
      u"",
      u"plain.txt",
      u"a<b & \"c\" 'd'",
      u"&at both ends>",
      u"<>&&",
      u"\u00e4 \u20ac<>",
      u"\U0001F600&",
      std::u16string(u"a\0b", 3),
      std::u16string(1, static_cast<char16_t>(0xD800)) + u"<",  // unpaired surrogate
      std::u16string(1, static_cast<char16_t>(0x7F)) + u"'",
  };
  for (const auto& text : texts) {
    // Starting from non-empty text shows that the function appends to out rather than replacing
    // it.
    std::string out = "kept ";
    AppendWideHtmlEscaped(out, text);
    EXPECT_EQ(out, "kept " + HtmlEscape(WideToUtf8(text)));
  }
}

}  // namespace
}  // namespace WebAccess
