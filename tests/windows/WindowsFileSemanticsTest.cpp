// What the Windows file layer promises beyond the POSIX one: a file or folder held open by the
// web side cannot be deleted or renamed under it, and the upload's final rename, made through
// the file's own handle, never replaces.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/File.h"
#include "tests/support/TempDir.h"

namespace {

using Platform::File;
namespace Win32Error = Platform::Win32Error;
using TestSupport::TempDir;

std::wstring Wide(const std::filesystem::path& path) {
  return path.wstring();
}

TEST(WindowsShareModes, AFileHeldForReadingCannotBeDeletedOrRenamed) {
  TempDir dir;
  const auto file = dir.WriteFile("held.txt", "content");
  auto opened = File::OpenForReading(file.u16string());
  ASSERT_TRUE(opened.file.IsValid()) << opened.error;

  EXPECT_FALSE(DeleteFileW(Wide(file).c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileExW(Wide(file).c_str(), Wide(dir / "moved.txt").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Writers are still let in: readers cope with a file that changes.
  const HANDLE writer = CreateFileW(Wide(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

  opened.file.Close();
  EXPECT_TRUE(MoveFileExW(Wide(file).c_str(), Wide(dir / "moved.txt").c_str(), 0));
  EXPECT_TRUE(DeleteFileW(Wide(dir / "moved.txt").c_str()));
}

// Wine enforces share modes on files but not on folders.
bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WindowsShareModes, AFolderHeldForAttributesCannotBeDeletedOrRenamed) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine lets a held folder be renamed; only Windows refuses it";
  TempDir dir;
  const auto folder = dir.MakeFolder("Share");
  auto held = File::OpenForAttributes(folder.u16string());
  ASSERT_TRUE(held.file.IsValid()) << held.error;
  ASSERT_TRUE(held.file.Information().value().IsDirectory());

  EXPECT_FALSE(MoveFileExW(Wide(folder).c_str(), Wide(dir / "Elsewhere").c_str(), 0));
  EXPECT_FALSE(RemoveDirectoryW(Wide(folder).c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  held.file.Close();
  EXPECT_TRUE(MoveFileExW(Wide(folder).c_str(), Wide(dir / "Elsewhere").c_str(), 0));
}

TEST(WindowsMoves, TheNoReplaceRenameRefusesAnExistingNameAndLeavesItAlone) {
  TempDir dir;
  const auto folder = dir.MakeFolder("Share");
  dir.WriteFile("Share/existing.txt", "theirs");
  auto held = File::OpenForAttributes(folder.u16string());
  ASSERT_TRUE(held.file.IsValid());

  auto created = held.file.CreateNewFile(u".qm-upload-x.tmp");
  ASSERT_TRUE(created.file.IsValid()) << created.error;
  ASSERT_EQ(created.file.WriteAll("ours"), Win32Error::Success);
  // The new file is hidden (and temporary, a bit Wine does not keep) until it is published.
  const auto info = created.file.Information();
  ASSERT_TRUE(info);
  EXPECT_NE(info->attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_NE(created.file.CreateNewFile(u"x").error, Win32Error::Success) << "not a folder";
  EXPECT_NE(held.file.CreateNewFile(u".qm-upload-x.tmp").error, Win32Error::Success) << "exists already";

  EXPECT_EQ(created.file.RenameNoReplace(held.file, u".qm-upload-x.tmp", u"existing.txt"), Win32Error::AlreadyExists);
  std::ifstream existing(folder / "existing.txt", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "theirs");

  // A refused rename leaves the file with its handle, to be renamed again or deleted.
  EXPECT_EQ(created.file.RenameNoReplace(held.file, u".qm-upload-x.tmp", u"new.txt"), Win32Error::Success);
  // The handle still holds the renamed file, and only it may open it until it is closed.
  const HANDLE reader = CreateFileW(Wide(folder / "new.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  created.file.Close();
  std::ifstream published(folder / "new.txt", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(published)), std::istreambuf_iterator<char>()), "ours");
  EXPECT_FALSE(std::filesystem::exists(folder / ".qm-upload-x.tmp"));
}

TEST(WindowsMoves, AnAbortedUploadFileGoesThroughItsOwnHandle) {
  TempDir dir;
  const auto folder = dir.MakeFolder("Share");
  auto held = File::OpenForAttributes(folder.u16string());
  ASSERT_TRUE(held.file.IsValid());
  auto created = held.file.CreateNewFile(u".qm-upload-y.tmp");
  ASSERT_TRUE(created.file.IsValid());

  EXPECT_EQ(created.file.DeleteIfNamedIn(held.file, u".qm-upload-y.tmp"), Win32Error::Success);
  created.file.Close();
  EXPECT_FALSE(std::filesystem::exists(folder / ".qm-upload-y.tmp"));
}

}  // namespace
