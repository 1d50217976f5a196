#include "platform/FileAttributes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#ifndef _WIN32
#include "platform/posix/StatMapping.h"
#endif
#include "tests/support/TempDir.h"

namespace {

using namespace Platform;
using TestSupport::TempDir;
using TestSupport::U16;

TEST(FileAttributes, ReportsFolderFileSizeAndTimes) {
  TempDir dir;
  const auto file = dir.WriteFile("a.bin", std::string(1234, 'x'));
  const auto folder = dir.MakeFolder("sub");

  const AttributeQuery fileQuery = QueryFileAttributes(U16(file));
  ASSERT_TRUE(fileQuery.data);
  EXPECT_EQ(fileQuery.data->attributes & FileAttribute::Directory, 0u);
  EXPECT_EQ(fileQuery.data->size, 1234u);
  // 2020-01-01 in FILETIME units; a file written now is later than that.
  EXPECT_GT(fileQuery.data->lastWriteTime, 132223104000000000ull);
  EXPECT_GT(fileQuery.data->creationTime, 132223104000000000ull);

  const AttributeQuery folderQuery = QueryFileAttributes(U16(folder));
  ASSERT_TRUE(folderQuery.data);
  EXPECT_NE(folderQuery.data->attributes & FileAttribute::Directory, 0u);
  EXPECT_EQ(folderQuery.data->size, 0u);
}

#ifndef _WIN32
// Windows reports links through the file system's own reparse-point bit; Wine, where the
// Windows tests run, cannot create links at all.
TEST(FileAttributes, SymbolicLinksReportTheReparsePointInsteadOfBeingFollowed) {
  TempDir dir;
  const auto folder = dir.MakeFolder("real");
  const auto file = dir.WriteFile("real.txt", "x");
  std::filesystem::create_directory_symlink(folder, dir / "folderLink");
  std::filesystem::create_symlink(file, dir / "fileLink");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");

  const auto folderLink = QueryFileAttributes(U16(dir / "folderLink"));
  ASSERT_TRUE(folderLink.data);
  EXPECT_EQ(folderLink.data->attributes, FileAttribute::ReparsePoint | FileAttribute::Directory);
  const auto fileLink = QueryFileAttributes(U16(dir / "fileLink"));
  ASSERT_TRUE(fileLink.data);
  EXPECT_EQ(fileLink.data->attributes, FileAttribute::ReparsePoint);
  const auto dangling = QueryFileAttributes(U16(dir / "dangling"));
  ASSERT_TRUE(dangling.data);
  EXPECT_EQ(dangling.data->attributes, FileAttribute::ReparsePoint);
}

TEST(FileAttributes, MountRootsAndLinksCarryTheReparsePoint) {
  const auto described = [](std::uint16_t mode, std::uint64_t attributesMask, std::uint64_t attributes) {
    struct statx st {};
    st.stx_mode = mode;
    st.stx_attributes_mask = attributesMask;
    st.stx_attributes = attributes;
    return st;
  };
  const struct {
    const char* what;
    struct statx st;
    bool linkLeadsToFolder;
    std::uint32_t expected;
  } cases[] = {
      {"plain folder", described(S_IFDIR | 0755, STATX_ATTR_MOUNT_ROOT, 0), false, FileAttribute::Directory},
      {"mount root", described(S_IFDIR | 0755, STATX_ATTR_MOUNT_ROOT, STATX_ATTR_MOUNT_ROOT), false,
       FileAttribute::Directory | FileAttribute::ReparsePoint},
      {"mount root of a read-only folder", described(S_IFDIR | 0555, STATX_ATTR_MOUNT_ROOT, STATX_ATTR_MOUNT_ROOT),
       false, FileAttribute::Directory | FileAttribute::ReparsePoint | FileAttribute::ReadOnly},
      {"a kernel that does not tell", described(S_IFDIR | 0755, 0, STATX_ATTR_MOUNT_ROOT), false,
       FileAttribute::Directory},
      {"file mounted over a file", described(S_IFREG | 0644, STATX_ATTR_MOUNT_ROOT, STATX_ATTR_MOUNT_ROOT), false,
       FileAttribute::ReparsePoint},
      {"link to a folder", described(S_IFLNK | 0777, STATX_ATTR_MOUNT_ROOT, 0), true,
       FileAttribute::ReparsePoint | FileAttribute::Directory},
      {"plain file", described(S_IFREG | 0644, STATX_ATTR_MOUNT_ROOT, 0), false, FileAttribute::Normal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Posix::AttributesFromStatx(c.st, c.linkLeadsToFolder, "name"), c.expected) << c.what;
  }
}
#endif

TEST(FileAttributes, DotNamesAreHiddenAndMissingPathsFail) {
  TempDir dir;
  const auto hidden = dir.WriteFile(".secret", "");
  const auto query = QueryFileAttributes(U16(hidden));
  ASSERT_TRUE(query.data);
#ifndef _WIN32
  // Only the POSIX mapping hides by name; on Windows the hidden bit is the file's own.
  EXPECT_NE(query.data->attributes & FileAttribute::Hidden, 0u);
#endif

  const auto missing = QueryFileAttributes(U16(dir / "nothing"));
  EXPECT_FALSE(missing.data);
  EXPECT_EQ(missing.error, Win32Error::FileNotFound);
  const auto underFile = QueryFileAttributes(U16(dir / ".secret" / "x"));
  EXPECT_FALSE(underFile.data);
  EXPECT_EQ(underFile.error, Win32Error::PathNotFound);
  EXPECT_FALSE(QueryFileAttributes(u"").data);
}

#ifndef _WIN32
// The POSIX mapping's conversion; Windows hands out FILETIME values itself.
TEST(FileTimes, UnixEpochIsTheKnownFileTime) {
  EXPECT_EQ(FileTimeFromUnix(0, 0), 116444736000000000ull);
  EXPECT_EQ(FileTimeFromUnix(1, 500), 116444736000000000ull + 10000000ull + 5);
}
#endif

}  // namespace
