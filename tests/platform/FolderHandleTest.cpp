// Folder handles as the listing opens and proves them: what opening answers for each kind of
// name, a handle read more than once, and the mount a handle lies on once its path was asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DirectoryEnumeration.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace {

using Platform::File;
using Platform::FinalLink;
using TestSupport::TempDir;
using TestSupport::U16;

std::vector<std::u16string> SortedNames(const Platform::DirectoryContents& contents) {
  std::vector<std::u16string> names;
  for (const auto& entry : contents.entries) names.push_back(entry.name);
  std::ranges::sort(names);
  return names;
}

struct OpenCase {
  const char* name;
  FinalLink finalLink;
  std::uint32_t error;
};

TEST(FolderHandle, OpeningAnswersForEachKindOfName) {
  TempDir dir;
  dir.MakeFolder("folder");
  dir.WriteFile("file.txt", "x");
  std::filesystem::create_directory_symlink(dir / "folder", dir / "link");
  const OpenCase cases[] = {
      {"folder", FinalLink::Refuse, Platform::Win32Error::Success},
      {"folder", FinalLink::Follow, Platform::Win32Error::Success},
      {"file.txt", FinalLink::Refuse, Platform::Win32Error::Directory},
      {"file.txt", FinalLink::Follow, Platform::Win32Error::Directory},
      {"link", FinalLink::Refuse, Platform::Win32Error::StoppedOnLink},
      {"link", FinalLink::Follow, Platform::Win32Error::Success},
      {"missing", FinalLink::Refuse, Platform::Win32Error::FileNotFound},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.finalLink == FinalLink::Refuse ? ", refusing links" : ", following links"));
    const Platform::FileOpenResult opened = File::OpenFolder(U16(dir / c.name), c.finalLink);
    EXPECT_EQ(opened.error, c.error);
    EXPECT_EQ(opened.file.IsValid(), c.error == Platform::Win32Error::Success);
  }
}

// Reading a handle a second time starts again at its first entry.
TEST(FolderHandle, ReadsTheWholeFolderEachTime) {
  TempDir dir;
  dir.WriteFile("a.txt", "a");
  dir.WriteFile("b.txt", "bb");
  dir.MakeFolder("c");
  const Platform::FileOpenResult opened = File::OpenFolder(U16(dir.Path()), FinalLink::Refuse);
  ASSERT_TRUE(opened.file.IsValid());

  const std::vector<std::u16string> expected{u"a.txt", u"b.txt", u"c"};
  EXPECT_EQ(SortedNames(Platform::EnumerateDirectory(opened.file)), expected);
  EXPECT_EQ(SortedNames(Platform::EnumerateDirectory(opened.file)), expected);
}

// /proc is a mount of its own on every Linux system. A handle whose path was asked first (and
// with it its mount) still tells that mount apart, moved or not.
TEST(FolderHandle, MountIsToldApartAfterThePathWasAsked) {
  TempDir dir;
  dir.MakeFolder("sub");
  File root = File::OpenForAttributes(U16(dir.Path())).file;
  File sub = File::OpenFolder(U16(dir / "sub"), FinalLink::Refuse).file;
  File proc = File::OpenForAttributes(u"/proc").file;
  ASSERT_TRUE(root.IsValid() && sub.IsValid() && proc.IsValid());

  EXPECT_FALSE(root.FinalPath().empty());
  EXPECT_FALSE(proc.FinalPath().empty());
  EXPECT_FALSE(sub.FinalPath().empty());
  const File movedProc = std::move(proc);

  EXPECT_TRUE(root.SharesMountWith(sub));
  EXPECT_FALSE(root.SharesMountWith(movedProc));
  EXPECT_FALSE(movedProc.SharesMountWith(sub));
}

}  // namespace
