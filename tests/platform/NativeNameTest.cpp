// File names are bytes on POSIX systems; these tests hold the conversion to the model's
// UTF-16 to being lossless and one-to-one. Windows names are UTF-16 already, so this test is
// built for POSIX only.
#include "platform/posix/NativeName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/DirectoryEnumeration.h"
#include "platform/File.h"
#include "tests/support/TempDir.h"

namespace {

using Platform::Posix::NameFromNative;
using Platform::Posix::NativeFromName;

TEST(NativeName, EveryByteThatIsNotUtf8GetsAUnitOfItsOwnAndComesBack) {
  const struct {
    std::string bytes;
    std::u16string name;
  } cases[] = {
      {"plain.txt", u"plain.txt"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"bad\xFF.txt", u"bad\xDCFF.txt"},
      {"bad\xEF\xBF\xBD.txt", u"bad\uFFFD.txt"},  // the replacement character itself, as a real name
      {"\x80", u"\xDC80"},
      {"cut\xE2\x82", u"cut\xDCE2\xDC82"},
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},  // an encoded surrogate is not UTF-8
      {"\xC0\xAF", u"\xDCC0\xDCAF"},            // nor is an overlong form
      {"\xF0\x90\x82\x80", u"\U00010080"},      // a pair whose low unit lies in the escape range
      {"\xFF\xF0\x9F\x98\x80\xFE", u"\xDCFF\U0001F600\xDCFE"},
      {"", u""},
  };
  std::set<std::u16string> names;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(NameFromNative(c.bytes), c.name);
    EXPECT_EQ(NativeFromName(c.name), c.bytes);
    names.insert(c.name);
  }
  EXPECT_EQ(names.size(), std::size(cases));
}

TEST(NativeName, TextsNoFileNameConvertsToAreRefused) {
  const std::u16string refused[] = {
      u"\xD800",              // a lone high surrogate
      u"a\xDC00",             // a lone low surrogate below the escape range
      u"\xDCC3\xDCA9",        // escaped bytes that read back as the valid UTF-8 of U+00E9
      u"\xDCE2\xDC82\xDCAC",  // the same for the three bytes of U+20AC
  };
  for (const auto& name : refused) EXPECT_EQ(NativeFromName(name), std::nullopt) << name.size();
}

// Two names that a lossy conversion makes alike stay two entries, each opening its own file.
TEST(NativeName, NamesThatAreNotUtf8ListAndOpenAsThemselves) {
  TestSupport::TempDir dir;
  dir.WriteFile("bad\xFF.txt", "four");
  dir.WriteFile("bad\xEF\xBF\xBD.txt", "five!");

  const auto folder = Platform::File::OpenFolder(TestSupport::U16(dir.Path()), Platform::FinalLink::Refuse);
  ASSERT_TRUE(folder.file.IsValid());
  const Platform::DirectoryContents contents = Platform::EnumerateDirectory(folder.file);
  ASSERT_EQ(contents.error, 0u);
  std::set<std::u16string> names;
  for (const auto& entry : contents.entries) names.insert(entry.name);
  EXPECT_EQ(names, (std::set<std::u16string>{u"bad\xDCFF.txt", u"bad\uFFFD.txt"}));

  const std::u16string folderPath = TestSupport::U16(dir.Path()) + u"/";
  for (const auto& [name, size] : {std::pair{std::u16string(u"bad\xDCFF.txt"), 4u}, {u"bad\uFFFD.txt", 5u}}) {
    const auto opened = Platform::File::OpenForReading(folderPath + name);
    ASSERT_TRUE(opened.file.IsValid());
    EXPECT_EQ(opened.file.Information()->size, size);
    EXPECT_EQ(opened.file.FinalPath(), folderPath + name);
  }
}

}  // namespace
