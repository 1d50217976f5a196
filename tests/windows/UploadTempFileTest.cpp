// An upload's temporary file while the upload runs, seen from another program: nobody can
// move it out of the share, rename or delete it, put a file of their own in its place or read
// it, and the finished file holds exactly the uploaded bytes whatever was tried meanwhile.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "web/transfers/UploadFileWriter.h"

namespace {

using TestSupport::TempDir;
using WebAccess::UploadFileWriter;

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary file's path as other programs name it: without the long-path prefix.
std::wstring PlainPath(std::u16string_view finalPath) {
  if (finalPath.starts_with(u"\\\\?\\")) finalPath.remove_prefix(4);
  return std::wstring(finalPath.begin(), finalPath.end());
}

struct OutsideFolders {
  std::wstring elsewhere;  // a folder outside the share
  std::wstring theirs;     // a file of the other program's, outside the share
};

struct OutsideAttempt {
  const char* what;
  // Tries the operation on the temporary file; true when the system let it happen.
  std::function<bool(const std::wstring& temp, const OutsideFolders& outside)> run;
};

const OutsideAttempt kAttempts[] = {
    {"move out of the share",
     [](const std::wstring& temp, const OutsideFolders& outside) {
       return MoveFileExW(temp.c_str(), (outside.elsewhere + L"\\moved.tmp").c_str(), 0) != 0;
     }},
    {"rename in place",
     [](const std::wstring& temp, const OutsideFolders&) {
       return MoveFileExW(temp.c_str(), (temp + L".renamed").c_str(), 0) != 0;
     }},
    {"delete", [](const std::wstring& temp, const OutsideFolders&) { return DeleteFileW(temp.c_str()) != 0; }},
    {"replace by another file",
     [](const std::wstring& temp, const OutsideFolders& outside) {
       return MoveFileExW(outside.theirs.c_str(), temp.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
     }},
    // Both halves of a swap: once the upload's file is gone from its name, the other program's
    // file would be published in its place.
    {"swap for another file",
     [](const std::wstring& temp, const OutsideFolders& outside) {
       if (!MoveFileExW(temp.c_str(), (outside.elsewhere + L"\\moved.tmp").c_str(), 0)) return false;
       MoveFileExW(outside.theirs.c_str(), temp.c_str(), 0);
       return true;
     }},
    {"open for reading",
     [](const std::wstring& temp, const OutsideFolders&) {
       const HANDLE reader =
           CreateFileW(temp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
       if (reader == INVALID_HANDLE_VALUE) return false;
       CloseHandle(reader);
       return true;
     }},
};

TEST(UploadTempFile, AnotherProgramCannotMoveDeleteReplaceOrReadItAndTheUploadKeepsItsBytes) {
  for (const OutsideAttempt& attempt : kAttempts) {
    SCOPED_TRACE(attempt.what);
    TempDir dir;
    const auto share = dir.MakeFolder("Share");
    const OutsideFolders outside{dir.MakeFolder("Elsewhere").wstring(),
                                 dir.WriteFile("Elsewhere\\theirs.txt", "their bytes").wstring()};

    UploadFileWriter writer;
    ASSERT_TRUE(writer.Open(share.u16string(), u"demo.txt", 10, share.u16string())) << writer.Error();
    ASSERT_TRUE(writer.Append("uploa"));
    const std::wstring temp = PlainPath(writer.TempPath());

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(attempt.run(temp, outside));
    // Refused because the file is held, not for some other reason (Windows and Wine name a
    // refused replacement differently).
    const DWORD refusal = GetLastError();
    EXPECT_TRUE(refusal == ERROR_SHARING_VIOLATION || refusal == ERROR_ACCESS_DENIED) << refusal;

    ASSERT_TRUE(writer.Append("ded!!"));
    EXPECT_TRUE(writer.Finish()) << writer.Error();
    EXPECT_EQ(ReadAll(share / "demo.txt"), "uploaded!!");
    EXPECT_EQ(ReadAll(std::filesystem::path(outside.theirs)), "their bytes");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(share))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"demo.txt"});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(outside.elsewhere) / "moved.tmp"));
  }
}

}  // namespace
