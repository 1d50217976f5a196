// Folder handles as the listing opens and proves them: what opening answers for each kind of
// name, a handle read more than once, and the mount a handle lies on once its path was asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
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

// The system names a handle's path up to PATH_MAX bytes; one just below that comes out whole.
TEST(FolderHandle, FinalPathOfTheLongestKindComesOutWhole) {
  TempDir dir;
  std::filesystem::path deep = dir.Path();
  const std::string step(200, 'd');
  while (deep.native().size() + 1 + step.size() < PATH_MAX - 1) deep /= step;
  deep /= std::string(PATH_MAX - 2 - deep.native().size(), 'e');
  ASSERT_EQ(deep.native().size(), static_cast<std::size_t>(PATH_MAX - 1));
  std::filesystem::create_directories(deep);

  const File folder = File::OpenFolder(U16(deep), FinalLink::Refuse).file;
  ASSERT_TRUE(folder.IsValid());
  EXPECT_EQ(folder.FinalPath(), U16(deep));
}

}  // namespace
