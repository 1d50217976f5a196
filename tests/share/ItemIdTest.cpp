/*
 * Checks the text form of item identifiers. ItemIdToText gives the 36-character GUID text that
 * GuidToRegistryText wraps in braces, and ItemIdFromText reads it back. The parameterised table
 * lists which inputs parse: 36 characters plain or 38 with braces, in either letter case. Any
 * other length, a non-ASCII or NUL byte, a misplaced brace, a non-hex digit, or the nil GUID
 * yields a nil result.
 */
#include "web/share/ItemId.h"

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace {

using WebAccess::ItemIdFromText;
using WebAccess::ItemIdToText;

TEST(ItemId, TextIsTheUnbracedUppercaseRegistryForm) {
  const Platform::Guid id = Platform::NewGuid();
  const std::u16string text = ItemIdToText(id);
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(u"{" + text + u"}", Platform::GuidToRegistryText(id));
  // The parser takes bytes, so the round trip goes through UTF-8 first.
  EXPECT_EQ(ItemIdFromText(Platform::Utf16ToUtf8Lenient(text)), id);
}

// The name becomes the suffix of the generated test name through the lambda given to
// INSTANTIATE_TEST_SUITE_P.
struct IdCase {
  const char* name;
  std::string text;
  bool accepted;
};

class ItemIdParsing : public testing::TestWithParam<IdCase> {};

TEST_P(ItemIdParsing, AcceptsOnlyTheTwoFormsInAsciiRange) {
  const Platform::Guid parsed = ItemIdFromText(GetParam().text);
  // A nil GUID is how ItemIdFromText reports failure, so the all-zero text in the table counts as
  // rejected too.
  EXPECT_EQ(!parsed.IsNil(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ItemIdParsing,
    testing::Values(IdCase{"Plain36", "0123ABCD-4567-89EF-DEAD-BEEF00112233", true},
                    IdCase{"Braced38", "{0123ABCD-4567-89EF-DEAD-BEEF00112233}", true},
                    IdCase{"Lowercase", "0123abcd-4567-89ef-dead-beef00112233", true}, IdCase{"Empty", "", false},
                    IdCase{"ThirtySeven", "0123ABCD-4567-89EF-DEAD-BEEF001122334", false},
                    IdCase{"ThirtyFive", "0123ABCD-4567-89EF-DEAD-BEEF0011223", false},
                    IdCase{"NonAsciiByte", "0123ABCD-4567-89EF-DEAD-BEEF0011223\xC3", false},
                    IdCase{"NulByte", std::string("0123ABCD-4567-89EF-DEAD-BEEF0011223\0", 36), false},
                    IdCase{"BracesWithout38", "{0123ABCD-4567-89EF-DEAD-BEEF0011223}", false},
                    IdCase{"NotHex", "0123ABCZ-4567-89EF-DEAD-BEEF00112233", false},
                    IdCase{"Braced36WrongPlace", "0123ABCD-4567-89EF-DEAD-BEEF0011{233", false},
                    IdCase{"NilIsNotFound", "00000000-0000-0000-0000-000000000000", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
