/*
 * Checks DecodePreviewText against a table of byte strings: which encoding it picks from a
 * byte-order mark or UTF-8 validity, when it refuses data as binary, and what a cut at the read
 * limit does to the last character. Each case gives the bytes, whether a limit cut them, and the
 * expected text, or no value where binary data must be refused. The loop first compares whether a
 * value came back and only then the text, so a refusal is never compared as a string.
 */
#include "web/transfers/PreviewDecoding.h"

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace WebAccess {
namespace {

using namespace std::string_view_literals;

TEST(PreviewDecodingTest, GuessesTheEncodingAndRefusesBinaryData) {
  // An empty optional is the expected answer for data that must be refused as binary.
  const std::optional<std::u16string> kBinary;
  const struct {
    const char* name;
    std::string_view bytes;
    // True when reading stopped at a limit, so a character cut off at the end is dropped instead
    // of making the whole text invalid.
    bool limited;
    std::optional<std::u16string> expected;
  } cases[] = {
      {"plain ASCII", "hello"sv, false, u"hello"},
      {"nothing at all", ""sv, false, u""},
      {"UTF-8", "caf\xC3\xA9"sv, false, u"caf\u00E9"},
      {"UTF-8 mark is dropped", "\xEF\xBB\xBFhi"sv, false, u"hi"},
      {"UTF-8 mark alone", "\xEF\xBB\xBF"sv, false, u""},
      {"invalid UTF-8 falls back to the single-byte page", "caf\xE9 \x80"sv, false, u"caf\u00E9 \u20AC"},
      {"UTF-16 little-endian with mark", "\xFF\xFEh\0i\0"sv, false, u"hi"},
      {"UTF-16 big-endian with mark", "\xFE\xFF\0h\0i"sv, false, u"hi"},
      {"UTF-16 odd last byte is ignored", "\xFF\xFEh\0i"sv, false, u"h"},
      {"UTF-16 mark alone", "\xFF\xFE"sv, false, u""},
      {"UTF-16 without a mark has 00 bytes", "h\0i\0"sv, false, kBinary},
      {"UTF-16 text containing U+0000", "\xFF\xFEh\0\0\0"sv, false, kBinary},
      {"a single 00 byte in text", "abc\0def"sv, false, kBinary},
      {"a 00 byte right after the UTF-8 mark", "\xEF\xBB\xBF\0"sv, false, kBinary},
      {"limit cut a two-byte character", "ab\xC3"sv, true, u"ab"},
      {"limit cut a three-byte character", "ab\xE2\x82"sv, true, u"ab"},
      {"limit cut a four-byte character after three bytes", "ab\xF0\x9F\x98"sv, true, u"ab"},
      {"the same cut without a limit is not UTF-8", "ab\xC3"sv, false, u"ab\u00C3"},
      {"invalid UTF-8 before the cut falls back as a whole",
       "a\xFF"
       "bcd\xC3"sv,
       true,
       u"a\u00FF"
       u"bcd\u00C3"},
      {"limit cut a surrogate pair",
       "\xFF\xFE"
       "a\0\x3D\xD8"sv,
       true, u"a"},
      {"a lone high surrogate at the end without a limit stays",
       "\xFF\xFE"
       "a\0\x3D\xD8"sv,
       false, std::u16string(u"a") + char16_t(0xD83D)},
      {"a whole surrogate pair at the limit stays", "\xFF\xFE\x3D\xD8\x00\xDE"sv, true, u"\U0001F600"},
  };
  for (const auto& c : cases) {
    // Each failure is reported with the case's name.
    SCOPED_TRACE(c.name);
    const std::optional<std::u16string> decoded = DecodePreviewText(c.bytes, c.limited);
    // ASSERT stops the test when only one side has a value, so *c.expected is read only when both
    // do.
    ASSERT_EQ(decoded.has_value(), c.expected.has_value());
    if (decoded) {
      // The failure message shows the decoded text in UTF-8, so it stays readable.
      EXPECT_EQ(*decoded, *c.expected) << Platform::Utf16ToUtf8Lenient(*decoded);
    }
  }
}

}  // namespace
}  // namespace WebAccess
