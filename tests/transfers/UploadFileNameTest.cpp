/*
 * Tests the two checks on an uploaded file name. DecodeUploadFileName turns the sent bytes into
 * UTF-16 only when they are strict UTF-8 within a byte limit. IsValidUploadFileName decides
 * whether the decoded name may be used.
 */
#include "web/transfers/UploadFileName.h"

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace WebAccess {
namespace {

using namespace std::string_view_literals;

TEST(UploadFileNameTest, RefusesNamesWindowsWouldMisreadOrThatHideUploads) {
  const std::u16string refused[] = {
      u"",
      std::u16string(256, u'a'),
      u".",
      u"..",
      u"name.",
      u"name ",
      u"a<b",
      u"a>b",
      u"a:b",
      u"a\"b",
      u"a/b",
      u"a\\b",
      u"a|b",
      u"a?b",
      u"a*b",
      u"tab\there",
      u"line\nbreak",
      std::u16string(u"nul\0inside", 10),
      u"\x1F",
      u"CON",
      u"con.txt",
      u"Com1.log",
      u"lpt9",
      u"LPT\u00B9",
      u"com\u00B2.txt",
      u"COM\u00B3",
      u"nul .txt",
      u"PRN",
      u"aux.tar.gz",
      u"CONIN$",
      u"conout$.txt",
      u".qm-upload-{00000000-0000-0000-0000-000000000000}.tmp",
      u".QM-UPLOAD-x",
      u".Qm-Upload-",
      u"del\x7F",
      u"csi\x9B[2J",  // a C1 control that terminals read as an escape
      u"\x80.txt",
      u"\x85next line",
      u"a\u2028b",
      u"a\u2029b",
      u"rlo\u202Egnp.exe",  // shows as "rloexe.png"
      u"\u202A\u202B\u202C\u202D",
      u"isolate\u2066.txt",
      u"isolate\u2069.txt",
  };
  for (const auto& name : refused) {
    EXPECT_FALSE(IsValidUploadFileName(name)) << Platform::Utf16ToUtf8Lenient(name);
  }
}

// Near misses stay accepted: device names with 0 or 10, CONIN without $, the upload prefix without
// its dash or not at the start, a leading space, and characters just outside each refused range.
TEST(UploadFileNameTest, AcceptsOrdinaryAndNearMissNames) {
  const std::u16string accepted[] = {
      u"COM0",
      u"LPT0.txt",
      u"COM10.txt",
      u"CONIN",
      u"CONSOLE",
      u"a..b",
      u".profile",
      u".qm-upload",
      u"x.qm-upload-",
      std::u16string(255, u'a'),
      u"r\u00E9sum\u00E9 (final).pdf",
      u"\U0001F600.png",
      u" leading space",
      u"\u00A0nbsp",
      u"\u2027\u202F\u2065\u206A",  // the neighbours of the refused ranges
  };
  for (const auto& name : accepted) {
    EXPECT_TRUE(IsValidUploadFileName(name)) << Platform::Utf16ToUtf8Lenient(name);
  }
}

#if !defined(_WIN32)
// File systems here count a name's bytes, not its UTF-16 units; Windows counts units.
TEST(UploadFileNameTest, NamesOverTheFileSystemsByteLimitAreRefused) {
  // € is 3 UTF-8 bytes (85 × 3 = 255) and é is 2 (127 × 2 + 1 = 255); one more character passes
  // 255 bytes.
  EXPECT_TRUE(IsValidUploadFileName(std::u16string(85, u'\u20AC')));          // 255 bytes in UTF-8
  EXPECT_TRUE(IsValidUploadFileName(std::u16string(127, u'\u00E9') + u"a"));  // 255 bytes
  EXPECT_FALSE(IsValidUploadFileName(std::u16string(86, u'\u20AC')));         // 86 units, 258 bytes
  EXPECT_FALSE(IsValidUploadFileName(std::u16string(128, u'\u00E9')));        // 128 units, 256 bytes
}
#else
// Here UTF-16 units count: 255 é fit despite 510 UTF-8 bytes. Each emoji takes two units, so 127
// of them plus one letter make 255.
TEST(UploadFileNameTest, NamesOverTheFileSystemsUnitLimitAreRefused) {
  EXPECT_TRUE(IsValidUploadFileName(std::u16string(255, u'\u00E9')));  // 255 units, 510 bytes in UTF-8
  std::u16string faces;
  for (int i = 0; i < 127; ++i) faces += u"\U0001F600";
  EXPECT_TRUE(IsValidUploadFileName(faces + u"a"));                // 255 units, of them 127 surrogate pairs
  EXPECT_FALSE(IsValidUploadFileName(faces + u"\U0001F600"));      // 256 units
  EXPECT_FALSE(IsValidUploadFileName(std::u16string(256, u'a')));  // 256 units
}
#endif

TEST(UploadFileNameTest, DecodesOnlyStrictUtf8WithinTheByteLimit) {
  EXPECT_EQ(DecodeUploadFileName("r\xC3\xA9sum\xC3\xA9.txt", kMaxUploadNameBytes), u"r\u00E9sum\u00E9.txt");
  // 4,096 bytes decode and 4,097 do not, so the limit passed here is 4,096; decoding does not
  // apply the 255 name limit.
  EXPECT_EQ(DecodeUploadFileName(std::string(4096, 'a'), kMaxUploadNameBytes), std::u16string(4096, u'a'));

  const struct {
    const char* name;
    std::string bytes;
  } refused[] = {
      {"empty", ""},
      {"4,097 bytes", std::string(4097, 'a')},
      {"a 00 byte", std::string("a\0b", 3)},
      {"a lone continuation byte", "a\x80"},
      {"a cut sequence", "a\xC3"},
      {"an overlong form", "\xC0\xAF"},
      {"an encoded surrogate", "\xED\xA0\x80"},
  };
  // Empty input, a 00 byte and each malformed sequence give nullopt rather than a lenient decode.
  for (const auto& c : refused) {
    EXPECT_EQ(DecodeUploadFileName(c.bytes, kMaxUploadNameBytes), std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace WebAccess
