// Texts and paths as Windows gives them: long-path forms for paths past MAX_PATH and for UNC
// paths, final paths in the "\\?\" form, the ANSI code page, and display paths joined with a
// backslash.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/DirectoryEnumeration.h"
#include "platform/File.h"
#include "platform/FileAttributes.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"
#include "web/share/FileItem.h"

namespace {

using TestSupport::TempDir;

// The long form switches off the system's own reading of "." and "..", "/" and relative paths,
// so a path is made absolute by those rules first and given the prefix after.
TEST(WindowsLongPaths, FullPathsTakeTheLongFormAndUncPathsItsUncForm) {
  const std::u16string current = std::filesystem::current_path().u16string();
  const std::u16string drive = current.substr(0, 2);
  const struct {
    std::u16string path;
    std::u16string expected;
  } cases[] = {
      {u"C:\\Share\\a.txt", u"\\\\?\\C:\\Share\\a.txt"},
      {u"C:\\", u"\\\\?\\C:\\"},
      {u"C:\\Users\\.\\share\\..\\Public", u"\\\\?\\C:\\Users\\Public"},
      {u"C:\\a\\..\\b", u"\\\\?\\C:\\b"},
      {u"C:/Share/a.txt", u"\\\\?\\C:\\Share\\a.txt"},
      {u"\\\\server\\share\\a.txt", u"\\\\?\\UNC\\server\\share\\a.txt"},
      {u"\\\\server\\share\\folder", u"\\\\?\\UNC\\server\\share\\folder"},
      {u"relative\\a.txt", u"\\\\?\\" + current + u"\\relative\\a.txt"},
      {u"\\rooted", u"\\\\?\\" + drive + u"\\rooted"},
      // Already long or a device path: taken as it is, dots and all.
      {u"\\\\?\\C:\\already", u"\\\\?\\C:\\already"},
      {u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\a\\..\\b"},
      {u"\\\\?\\UNC\\server\\share", u"\\\\?\\UNC\\server\\share"},
      {u"\\\\.\\C:\\x", u"\\\\.\\C:\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::Utf16ToUtf8Lenient(c.path));
    const Platform::FullPathResult full = Platform::FullPathOf(c.path);
    EXPECT_EQ(full.error, Platform::Win32Error::Success);
    EXPECT_EQ(full.path, c.expected);
  }
  EXPECT_EQ(Platform::FullPathOf(u"").error, Platform::Win32Error::InvalidName);
}

TEST(WindowsLongPaths, FilesBeyondMaxPathAreListedOpenedAndAskedAbout) {
  TempDir dir;
  std::u16string folder = dir.Path().u16string();
  // Twelve names of 30 characters: well past the 260 characters of MAX_PATH.
  for (int level = 0; level < 12; ++level) {
    folder += u"\\" + std::u16string(30, static_cast<char16_t>(u'a' + level));
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + std::wstring(folder.begin(), folder.end())).c_str(), nullptr));
  }
  ASSERT_GT(folder.size(), 360u);
  const std::u16string file = folder + u"\\deep.txt";
  const std::wstring longFile = L"\\\\?\\" + std::wstring(file.begin(), file.end());
  const HANDLE writer = CreateFileW(longFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(writer, "deep", 4, &written, nullptr);
  CloseHandle(writer);

  const auto attributes = Platform::QueryFileAttributes(file);
  ASSERT_TRUE(attributes.data) << attributes.error;
  EXPECT_EQ(attributes.data->size, 4u);

  const Platform::FullPathResult full = Platform::FullPathOf(folder);
  ASSERT_EQ(full.error, Platform::Win32Error::Success);
  auto opened = Platform::File::OpenFolder(full.path, Platform::FinalLink::Refuse);
  ASSERT_TRUE(opened.file.IsValid()) << opened.error;
  // Windows enumerates a folder by its final path.
  if (opened.file.FinalPath().empty() &&
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    GTEST_SKIP() << "Wine gives no final path for a folder beyond MAX_PATH";
  }
  const Platform::DirectoryContents contents = Platform::EnumerateDirectory(opened.file);
  EXPECT_EQ(contents.error, Platform::Win32Error::Success);
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(contents.entries[0].name, u"deep.txt");

  auto reading = Platform::File::OpenForReading(file);
  ASSERT_TRUE(reading.file.IsValid()) << reading.error;
  char buffer[8] = {};
  EXPECT_EQ(reading.file.Read(buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "deep");
  const std::u16string final = reading.file.FinalPath();
  if (final.empty() && GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    GTEST_SKIP() << "Wine gives no final path for a file beyond MAX_PATH";
  }
  EXPECT_TRUE(final.starts_with(u"\\\\?\\")) << Platform::Utf16ToUtf8Lenient(final);
  EXPECT_TRUE(final.ends_with(u"\\deep.txt")) << Platform::Utf16ToUtf8Lenient(final);
}

TEST(WindowsText, TheAnsiFallbackIsTheSystemCodePage) {
  // The tests run with the Windows-1252 ANSI code page (see cmake/wine-run.in).
  ASSERT_EQ(GetACP(), 1252u);
  EXPECT_EQ(Platform::SingleByteToUtf16("\x80\x9F\xA0\xE9 caf\xE9"), u"\u20AC\u0178\u00A0\u00E9 caf\u00E9");
  EXPECT_EQ(Platform::SingleByteToUtf16(""), u"");
}

TEST(WindowsDisplayPaths, AreJoinedWithABackslash) {
  WebAccess::FileItem item;
  item.displayParentPath = u"Holidays\\2024";
  item.displayName = u"beach.jpg";
  item.targetFolder = u"D:\\Photos\\";
  item.targetName = u"beach.jpg";
  EXPECT_EQ(item.DisplayPath(), u"Holidays\\2024\\beach.jpg");
  EXPECT_EQ(item.TargetPath(), u"D:\\Photos\\beach.jpg");
  EXPECT_EQ(WebAccess::JoinPath(u"", u"Root"), u"Root");
}

}  // namespace
