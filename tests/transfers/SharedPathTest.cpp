#include "web/share/SharedPath.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "BindMount.h"
#include "ShareLayout.h"
#include "SharedFileContent.h"
#include "TempFolder.h"
#include "tests/support/NativeSeparators.h"

namespace WebAccess {
namespace {

using TransfersTest::ReadAll;
using TransfersTest::ShareLayout;
using TransfersTest::TempFolder;

// Share/ is the shared folder; everything else lies beside it.
class SharedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.WriteFile("Share/sub/f.txt", "inside");
    temp.WriteFile("Share/sub/g.txt", "other");
    temp.WriteFile("Shared/f.txt", "sibling");
    temp.WriteFile("outside/f.txt", "outside");
#ifndef _WIN32
    // Wine, where the Windows tests run, can make neither links nor named pipes.
    std::filesystem::create_symlink(temp.Path("Share/sub/f.txt"), temp.Path("Share/inner-link"));
    std::filesystem::create_symlink(temp.Path("outside/f.txt"), temp.Path("Share/outer-link"));
    std::filesystem::create_directory_symlink(temp.Path("Share"), temp.Path("link-to-share"));
    ASSERT_EQ(mkfifo(temp.Path("Share/pipe").c_str(), 0600), 0);
#endif
  }

  std::u16string PathOf(std::string_view relative) const {
    if (relative.empty() || relative.front() == '/') return std::u16string(relative.begin(), relative.end());
    return temp.Text(relative);
  }

  TempFolder temp;
};

struct ContainmentCase {
  const char* name;
  const char* target;  // relative to the temporary folder, or absolute
  const char* root;
  const char* content;  // what opens, or nullptr when refused
};

TEST_F(SharedPathTest, OpensOnlyRegularFilesInsideTheirRoot) {
  const ContainmentCase cases[] = {
      {"file in a shared folder", "Share/sub/f.txt", "Share", "inside"},
      {"root given with trailing separators", "Share/sub/f.txt", "Share//", "inside"},
      {"single shared file by identity", "Share/sub/f.txt", "Share/sub/f.txt", "inside"},
#ifndef _WIN32
      {"single shared file reached by a link", "Share/inner-link", "Share/sub/f.txt", "inside"},
#endif
      {"another file than the shared one", "Share/sub/g.txt", "Share/sub/f.txt", nullptr},
      {"sibling folder sharing a name prefix", "Shared/f.txt", "Share", nullptr},
#ifndef _WIN32
      {"link inside the share to a file inside", "Share/inner-link", "Share", "inside"},
      {"link inside the share to a file outside", "Share/outer-link", "Share", nullptr},
      {"shared root that is itself a link", "link-to-share/sub/f.txt", "link-to-share", "inside"},
#endif
      {"dot-dot leading out of the root", "Share/../outside/f.txt", "Share", nullptr},
      {"dot-dot staying inside the root", "Share/sub/../sub/f.txt", "Share", "inside"},
      {"the shared folder itself", "Share/sub", "Share", nullptr},
      {"the root as its own file", "Share", "Share", nullptr},
#ifndef _WIN32
      {"a named pipe, refused without waiting for a writer", "Share/pipe", "Share", nullptr},
#endif
      {"missing file", "Share/gone.txt", "Share", nullptr},
      {"missing root", "Share/sub/f.txt", "Gone", nullptr},
      {"empty target", "", "Share", nullptr},
      {"empty root", "Share/sub/f.txt", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A zip opens many files of one root through an opener; it must prove as a download does.
    const auto opener = SharedRootOpener::Open(PathOf(c.root));
    const auto viaOpener = opener ? opener->OpenFile(PathOf(c.target)) : nullptr;
    EXPECT_EQ(viaOpener != nullptr, c.content != nullptr) << "through an opener of the root";
    if (viaOpener) {
      EXPECT_EQ(ReadAll(*viaOpener), c.content);
    }
    const auto shared = OpenSharedFile(PathOf(c.target), PathOf(c.root));
    if (c.content == nullptr) {
      EXPECT_EQ(shared, nullptr);
      continue;
    }
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->size, static_cast<std::int64_t>(std::string_view(c.content).size()));
    EXPECT_TRUE(shared->root.IsValid());
    EXPECT_EQ(ReadAll(*shared), c.content);
  }
}

// The file-system root admits every file on its own mount; a temporary folder on a file system
// of its own (a tmpfs /tmp) lies on another mount and is outside it.
TEST_F(SharedPathTest, FileSystemRootAdmitsEveryFileBelowItOnItsMount) {
  const auto shared = OpenSharedFile(temp.Text("outside/f.txt"), temp.Root().root_path().u16string());
#ifndef _WIN32
  struct stat rootInfo {};
  struct stat tempInfo {};
  ASSERT_EQ(stat("/", &rootInfo), 0);
  ASSERT_EQ(stat(temp.Root().c_str(), &tempInfo), 0);
  if (rootInfo.st_dev != tempInfo.st_dev) {
    EXPECT_EQ(shared, nullptr);
    return;
  }
#endif
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(ReadAll(*shared), "outside");
}

#ifndef _WIN32
// Wine cannot make links (the Windows tests run there).
TEST_F(SharedPathTest, SubfolderReplacedByLinkOutsideAfterListingIsRefused) {
  ShareLayout layout;
  const std::string shareId = layout.Share(temp.Text("Share"), u"Share");
  layout.Model();
  const std::string subId = layout.Discover(shareId, u"sub");
  const std::string fileId = layout.Discover(subId, u"f.txt");
  const ResolvedFile resolved = layout.Model().ResolveFile(fileId);
  ASSERT_TRUE(resolved.found);
  ASSERT_NE(OpenSharedFile(resolved.targetPath, resolved.rootPath), nullptr);

  std::filesystem::rename(temp.Path("Share/sub"), temp.Path("moved-sub"));
  std::filesystem::create_directory_symlink(temp.Path("outside"), temp.Path("Share/sub"));

  // The path text still starts with the root's; only the open handle shows where it leads.
  EXPECT_TRUE(resolved.targetPath.starts_with(resolved.rootPath));
  EXPECT_EQ(OpenSharedFile(resolved.targetPath, resolved.rootPath), nullptr);
}

// A shared subfolder that another folder is mounted over after its ids went out: the path text
// and even the final path of the opened file still lie below the root; only the mount differs.
TEST_F(SharedPathTest, SubfolderTurnedIntoAMountPointAfterListingIsRefused) {
  ShareLayout layout;
  const std::string shareId = layout.Share(temp.Text("Share"), u"Share");
  layout.Model();
  const std::string subId = layout.Discover(shareId, u"sub");
  const std::string fileId = layout.Discover(subId, u"f.txt");
  const ResolvedFile resolved = layout.Model().ResolveFile(fileId);
  ASSERT_TRUE(resolved.found);
  ASSERT_NE(OpenSharedFile(resolved.targetPath, resolved.rootPath), nullptr);

  TransfersTest::BindMount mount(temp.Path("outside"), temp.Path("Share/sub"));
  if (!mount.Mounted()) GTEST_SKIP() << "this process may not mount";

  EXPECT_EQ(OpenSharedFile(resolved.targetPath, resolved.rootPath), nullptr);
}

// The same without the right to mount: "/proc" is a file system of its own below "/".
TEST_F(SharedPathTest, FileOfAnotherFileSystemMountedBelowTheRootIsRefused) {
  struct stat root {};
  struct stat proc {};
  ASSERT_EQ(stat("/", &root), 0);
  ASSERT_EQ(stat("/proc/self/status", &proc), 0);
  ASSERT_NE(root.st_dev, proc.st_dev);
  const auto file = Platform::File::OpenForReading(u"/proc/self/status");
  ASSERT_TRUE(file.file.IsValid()) << "the file opens; only its mount keeps it out";

  EXPECT_EQ(OpenSharedFile(u"/proc/self/status", u"/"), nullptr);
}
#endif

TEST_F(SharedPathTest, FileDeletedBetweenResolutionAndOpeningGivesNothing) {
  ShareLayout layout;
  const std::string fileId = layout.Share(temp.Text("Share/sub/f.txt"), u"f.txt");
  const ResolvedFile resolved = layout.Model().ResolveFile(fileId);
  ASSERT_TRUE(resolved.found);
  std::filesystem::remove(temp.Path("Share/sub/f.txt"));
  EXPECT_EQ(OpenSharedFile(resolved.targetPath, resolved.rootPath), nullptr);
}

#ifndef _WIN32
// On Windows a held file cannot be deleted at all (tests/windows).
TEST_F(SharedPathTest, FinalPathIsEmptyOnceTheFileIsDeleted) {
  auto opened = Platform::File::OpenForAttributes(temp.Text("Share/sub/g.txt"));
  ASSERT_TRUE(opened.file.IsValid());
  EXPECT_EQ(FinalPathOf(opened.file), temp.Text("Share/sub/g.txt"));
  std::filesystem::remove(temp.Path("Share/sub/g.txt"));
  EXPECT_EQ(FinalPathOf(opened.file), u"");
  EXPECT_EQ(FinalPathOf(Platform::File()), u"");
}
#endif

TEST(LiesBelowTest, NeedsASeparatorRightAfterTheRoot) {
  const struct {
    std::u16string_view root;
    std::u16string_view path;
    bool below;
  } cases[] = {
      {u"/srv/Share", u"/srv/Share/a", true},
      {u"/srv/Share", u"/srv/Shared/a", false},
      {u"/srv/Share", u"/srv/Share", false},
      {u"/srv/Share", u"/srv/share/a", false},
      {u"/srv/Share", u"/srv", false},
      {u"/", u"/a", true},
      {u"/", u"/", false},
      {u"", u"/a", false},
  };
  using TestSupport::WithNativeSeparators;
  for (const auto& c : cases) {
    EXPECT_EQ(LiesBelow(WithNativeSeparators(c.root), WithNativeSeparators(c.path)), c.below)
        << Platform::Utf16ToUtf8Lenient(c.root) << " " << Platform::Utf16ToUtf8Lenient(c.path);
  }
  EXPECT_EQ(WithoutTrailingSeparators(WithNativeSeparators(u"/srv/Share//")), WithNativeSeparators(u"/srv/Share"));
  EXPECT_EQ(WithoutTrailingSeparators(WithNativeSeparators(u"/")), WithNativeSeparators(u"/"));
}

}  // namespace
}  // namespace WebAccess
