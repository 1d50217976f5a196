#include "platform/FileAttributes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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
