// Layout targets as users and hosts write them: with forward slashes, or with "." and ".."
// components. Each must reach the same file or folder as its plain form: listed, downloaded
// and uploaded into, never left out of the share.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/FileAttributes.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"
#include "tests/transfers/ShareLayout.h"
#include "tests/transfers/SharedFileContent.h"
#include "web/share/SharedPath.h"
#include "web/transfers/UploadFileWriter.h"

namespace {

using TestSupport::TempDir;
using TransfersTest::ReadAll;
using TransfersTest::ShareLayout;

// Every separator after the drive's own written as a slash, as in "C:\Users/me/Share": the
// stand-in host splits a row's target at its last backslash, which stays the one after the drive.
std::u16string WithSlashes(const std::filesystem::path& path) {
  std::u16string text = path.u16string();
  std::replace(text.begin() + 3, text.end(), u'\\', u'/');
  return text;
}

// "C:\...\Share" written as "C:\...\Other\..\Share", and a path below it likewise.
std::u16string WithDots(const std::filesystem::path& folder, std::u16string_view rest = {}) {
  std::u16string text = folder.parent_path().u16string() + u"\\Other\\..\\" + folder.filename().u16string();
  if (!rest.empty()) text += u"\\" + std::u16string(rest);
  return text;
}

struct TargetForm {
  const char* name;
  std::u16string (*folder)(const std::filesystem::path& share);
  std::u16string (*file)(const std::filesystem::path& share);  // the file "f.txt" in the share
};

const TargetForm kForms[] = {
    {"forward slashes", [](const std::filesystem::path& share) { return WithSlashes(share); },
     [](const std::filesystem::path& share) { return WithSlashes(share / "f.txt"); }},
    {"dot and dot-dot components", [](const std::filesystem::path& share) { return WithDots(share); },
     [](const std::filesystem::path& share) { return WithDots(share, u"f.txt"); }},
};

TEST(WindowsLayoutTargets, FoldersWrittenWithSlashesOrDotsAreListedDownloadedAndUploadedInto) {
  for (const TargetForm& form : kForms) {
    SCOPED_TRACE(form.name);
    TempDir dir;
    const auto share = dir.MakeFolder("Share");
    dir.WriteFile("Share\\f.txt", "shared bytes");
    const std::u16string target = form.folder(share);

    EXPECT_TRUE(Platform::QueryFileAttributes(target).data) << Platform::Utf16ToUtf8Lenient(target);
    ShareLayout layout;
    const std::string folderId = layout.Share(target, u"Share");
    const WebAccess::ShareModel& model = layout.Model();
    const std::string fileId = layout.Discover(folderId, u"f.txt");
    ASSERT_FALSE(fileId.empty()) << "the folder was left out of the share";

    const WebAccess::ResolvedFile resolved = model.ResolveFile(fileId);
    ASSERT_TRUE(resolved.found);
    const auto opened = WebAccess::OpenSharedFile(resolved.targetPath, resolved.rootPath);
    ASSERT_TRUE(opened);
    EXPECT_EQ(ReadAll(*opened), "shared bytes");

    WebAccess::UploadFileWriter writer;
    ASSERT_TRUE(writer.Open(target, u"up.txt", 2, target)) << writer.Error();
    ASSERT_TRUE(writer.Append("up"));
    ASSERT_TRUE(writer.Finish()) << writer.Error();
    EXPECT_TRUE(std::filesystem::exists(share / "up.txt"));
  }
}

TEST(WindowsLayoutTargets, FilesWrittenWithSlashesOrDotsAreShared) {
  for (const TargetForm& form : kForms) {
    SCOPED_TRACE(form.name);
    TempDir dir;
    const auto share = dir.MakeFolder("Share");
    dir.WriteFile("Share\\f.txt", "shared bytes");

    ShareLayout layout;
    const std::string fileId = layout.Share(form.file(share), u"f.txt");
    const WebAccess::ResolvedFile resolved = layout.Model().ResolveFile(fileId);
    ASSERT_TRUE(resolved.found) << "the file was left out of the share";
    const auto opened = WebAccess::OpenSharedFile(resolved.targetPath, resolved.rootPath);
    ASSERT_TRUE(opened);
    EXPECT_EQ(ReadAll(*opened), "shared bytes");
  }
}

}  // namespace
