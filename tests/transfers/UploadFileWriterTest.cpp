#include "web/transfers/UploadFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "BindMount.h"
#include "TempFolder.h"
#include "platform/FileAttributes.h"
#include "platform/Guid.h"
#ifndef _WIN32
#include <fcntl.h>

#include <cstdio>

#include "platform/posix/RenameRace.h"
#endif

namespace WebAccess {
namespace {

using std::filesystem::perms;
using TransfersTest::TempFolder;

constexpr std::string_view kResume = "r\xC3\xA9sum\xC3\xA9.txt";

// ".qm-upload-", a GUID in braced uppercase registry form, ".tmp".
bool IsTemporaryUploadName(const std::string& name) {
  constexpr std::string_view kPrefix = ".qm-upload-";
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() != kPrefix.size() + 38 + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
    return false;
  }
  const std::u16string guidText(name.begin() + kPrefix.size(), name.end() - kSuffix.size());
  const auto guid = Platform::GuidFromRegistryText(guidText);
  return guid && Platform::GuidToRegistryText(*guid) == guidText;
}

#ifndef _WIN32
perms PermissionsOf(const std::filesystem::path& path) {
  return std::filesystem::symlink_status(path).permissions() & perms::all;
}
#endif

// A path as the system reports it for an open handle: in the long-path form on Windows.
std::u16string FinalPathText(const std::filesystem::path& path) {
#ifdef _WIN32
  return u"\\\\?\\" + path.u16string();
#else
  return path.u16string();
#endif
}

#ifdef _WIN32
std::uint32_t AttributesOf(const std::filesystem::path& path) {
  const auto query = Platform::QueryFileAttributes(path.u16string());
  return query.data ? query.data->attributes : 0;
}
#endif

class UploadFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.MakeFolder("Share/in");
    temp.MakeFolder("Shared");
    temp.MakeFolder("outside");
    temp.WriteFile("Share/in/existing.txt", "keep me");
  }

  // Whatever happened, no temporary upload file outlives its writer.
  void TearDown() override { EXPECT_EQ(Leftovers(), std::vector<std::string>{}); }

  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.Root())) {
      if (entry.path().filename().string().starts_with(".qm-upload-")) found.push_back(entry.path().string());
    }
    return found;
  }

  bool OpenInShare(UploadFileWriter& writer, std::u16string_view name, std::int64_t size) {
    return writer.Open(temp.Text("Share/in"), name, size, temp.Text("Share"));
  }

  TempFolder temp;
};

TEST_F(UploadFileWriterTest, WritesIntoAPrivateHiddenFileAndPublishesItWhenComplete) {
  UploadFileWriter writer;
  ASSERT_TRUE(OpenInShare(writer, u"r\u00E9sum\u00E9.txt", 11)) << writer.Error();
  EXPECT_TRUE(writer.Opened());
  EXPECT_EQ(writer.TargetPath(),
            FinalPathText(temp.Path("Share/in")) + Platform::kPathSeparator + u"r\u00E9sum\u00E9.txt");

  const std::vector<std::string> temporary = Leftovers();
  ASSERT_EQ(temporary.size(), 1u);
  const std::filesystem::path tempFile = temporary[0];
  EXPECT_EQ(tempFile.parent_path(), temp.Path("Share/in"));
  EXPECT_TRUE(IsTemporaryUploadName(tempFile.filename().string())) << tempFile;
  EXPECT_EQ(writer.TempPath(), FinalPathText(tempFile));
#ifdef _WIN32
  // Created hidden and temporary; Wine, where the Windows tests run, keeps only the hidden bit.
  EXPECT_NE(AttributesOf(tempFile) & Platform::FileAttribute::Hidden, 0u);
#else
  EXPECT_EQ(PermissionsOf(tempFile), perms::owner_read | perms::owner_write);
#endif
  EXPECT_FALSE(std::filesystem::exists(temp.Path("Share/in/" + std::string(kResume))));

  EXPECT_TRUE(writer.Append("hello "));
  EXPECT_TRUE(writer.Append("world"));
  EXPECT_EQ(writer.WrittenBytes(), 11u);
  ASSERT_TRUE(writer.Finish()) << writer.Error();
  EXPECT_TRUE(writer.Finished());
  EXPECT_FALSE(writer.HasTemporaryFile());
  EXPECT_EQ(writer.TempPath(), u"");

  const std::filesystem::path published = temp.Path("Share/in/" + std::string(kResume));
  EXPECT_EQ(temp.ReadFile("Share/in/" + std::string(kResume)), "hello world");
#ifdef _WIN32
  EXPECT_EQ(AttributesOf(published) & (Platform::FileAttribute::Hidden | Platform::FileAttribute::Temporary |
                                       Platform::FileAttribute::Archive),
            Platform::FileAttribute::Archive);
#else
  EXPECT_EQ(PermissionsOf(published), perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
#endif
  writer.Abort();  // nothing left to do after a finish
  EXPECT_EQ(temp.Names("Share/in"), (std::vector<std::string>{"existing.txt", std::string(kResume)}));
}

#ifndef _WIN32
// A shared folder that another folder was mounted over since it was listed takes no upload: the
// file would land on the other file system.
TEST_F(UploadFileWriterTest, FolderTurnedIntoAMountPointTakesNoUpload) {
  TransfersTest::BindMount mount(temp.Path("outside"), temp.Path("Share/in"));
  if (!mount.Mounted()) GTEST_SKIP() << "this process may not mount";
  UploadFileWriter writer;

  EXPECT_FALSE(OpenInShare(writer, u"new.txt", 1));
  EXPECT_EQ(writer.Error(), "Upload destination is outside the shared folder");
  EXPECT_TRUE(std::filesystem::is_empty(temp.Path("outside")));
}
#endif

TEST_F(UploadFileWriterTest, DeclaredSizeZeroLeavesAnEmptyFile) {
  UploadFileWriter writer;
  ASSERT_TRUE(OpenInShare(writer, u"empty.bin", 0)) << writer.Error();
  ASSERT_TRUE(writer.Finish()) << writer.Error();
  EXPECT_TRUE(std::filesystem::is_regular_file(temp.Path("Share/in/empty.bin")));
  EXPECT_EQ(std::filesystem::file_size(temp.Path("Share/in/empty.bin")), 0u);
}

TEST_F(UploadFileWriterTest, IncompleteUploadIsRefusedAndRemoved) {
  UploadFileWriter writer;
  ASSERT_TRUE(OpenInShare(writer, u"part.bin", 5));
  ASSERT_TRUE(writer.Append("abc"));
  EXPECT_FALSE(writer.Append("def"));  // beyond the declared size: nothing is written
  EXPECT_EQ(writer.WrittenBytes(), 3u);
  EXPECT_FALSE(writer.Finish());
  EXPECT_EQ(writer.Error(), "Upload is incomplete");
  EXPECT_FALSE(writer.Finished());
  EXPECT_FALSE(writer.HasTemporaryFile());
  EXPECT_FALSE(writer.Append("de"));
  EXPECT_FALSE(std::filesystem::exists(temp.Path("Share/in/part.bin")));
}

TEST_F(UploadFileWriterTest, NameTakenAfterOpenIsNeverReplaced) {
  UploadFileWriter writer;
  ASSERT_TRUE(OpenInShare(writer, u"race.txt", 3));
  ASSERT_TRUE(writer.Append("new"));
  temp.WriteFile("Share/in/race.txt", "first upload won");
  EXPECT_FALSE(writer.Finish());
  EXPECT_EQ(writer.Error(), "Could not finish upload; a file may already exist");
  EXPECT_EQ(temp.ReadFile("Share/in/race.txt"), "first upload won");
}

TEST_F(UploadFileWriterTest, DestructionRemovesTheTemporaryFile) {
  {
    UploadFileWriter writer;
    ASSERT_TRUE(OpenInShare(writer, u"dropped.txt", 10));
    ASSERT_TRUE(writer.Append("12345"));
    ASSERT_EQ(Leftovers().size(), 1u);
  }
  EXPECT_EQ(temp.Names("Share/in"), std::vector<std::string>{"existing.txt"});
}

TEST_F(UploadFileWriterTest, OpenRefusesUnsafeDestinations) {
#ifndef _WIN32
  // Wine, where the Windows tests run, cannot make links.
  std::filesystem::create_directory_symlink(temp.Path("outside"), temp.Path("Share/escape"));
  std::filesystem::create_directory_symlink(temp.Path("Share/in"), temp.Path("Share/inner"));
  std::filesystem::create_symlink(temp.Path("nowhere"), temp.Path("Share/in/dangling.txt"));
#endif
  const struct {
    const char* name;
    const char* folder;
    const char* fileName;
    const char* root;
    const char* error;  // nullptr: opens
  } cases[] = {
      {"folder inside its root", "Share/in", "a.txt", "Share", nullptr},
      {"folder that is its own root", "Share/in", "a.txt", "Share/in", nullptr},
      {"empty root means the folder itself", "Share/in", "a.txt", "", nullptr},
#ifndef _WIN32
      {"link to a folder inside the root", "Share/inner", "a.txt", "Share", nullptr},
      {"link to a folder outside the root", "Share/escape", "a.txt", "Share",
       "Upload destination is outside the shared folder"},
#endif
      {"sibling folder sharing a name prefix", "Shared", "a.txt", "Share",
       "Upload destination is outside the shared folder"},
      {"root below the folder", "Share", "a.txt", "Share/in", "Upload destination is outside the shared folder"},
      {"missing folder", "Share/gone", "a.txt", "Share", "Cannot open the shared folder"},
      {"a file instead of a folder", "Share/in/existing.txt", "a.txt", "Share", "Upload destination is not a folder"},
      {"missing root", "Share/in", "a.txt", "Gone", "Cannot verify the shared root"},
      {"existing file", "Share/in", "existing.txt", "Share", "File already exists"},
#ifndef _WIN32
      {"existing dangling link", "Share/in", "dangling.txt", "Share", "File already exists"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFileWriter writer;
    const std::u16string root = *c.root == '\0' ? std::u16string() : temp.Text(c.root);
    const std::u16string fileName(c.fileName, c.fileName + std::strlen(c.fileName));
    const bool opened = writer.Open(temp.Text(c.folder), fileName, 1, root);
    EXPECT_TRUE(writer.Opened());
    if (c.error == nullptr) {
      EXPECT_TRUE(opened) << writer.Error();
      EXPECT_TRUE(writer.HasTemporaryFile());
    } else {
      EXPECT_FALSE(opened);
      EXPECT_EQ(writer.Error(), c.error);
      EXPECT_FALSE(writer.HasTemporaryFile());
      EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
  }
  EXPECT_EQ(temp.ReadFile("Share/in/existing.txt"), "keep me");
}

TEST_F(UploadFileWriterTest, InvalidMetadataLeavesTheWriterNewAndASecondOpenIsRefused) {
  UploadFileWriter writer;
  EXPECT_FALSE(OpenInShare(writer, u"a.txt", -1));
  EXPECT_EQ(writer.Error(), "Invalid upload metadata");
  EXPECT_FALSE(OpenInShare(writer, u".qm-upload-x", 1));
  EXPECT_EQ(writer.Error(), "Invalid upload metadata");
  EXPECT_FALSE(writer.Opened());

  ASSERT_TRUE(OpenInShare(writer, u"a.txt", 1)) << writer.Error();
  EXPECT_FALSE(OpenInShare(writer, u"b.txt", 1));
  EXPECT_EQ(writer.Error(), "Invalid upload metadata");
  EXPECT_FALSE(writer.HasTemporaryFile());  // the refused second open ends the first upload
}

#ifndef _WIN32
// On Windows the held destination cannot be moved at all (tests/windows).
TEST_F(UploadFileWriterTest, DestinationMovedOutOfTheShareDuringTheUploadIsRefused) {
  UploadFileWriter writer;
  ASSERT_TRUE(OpenInShare(writer, u"moved.txt", 2));
  ASSERT_TRUE(writer.Append("ok"));
  std::filesystem::rename(temp.Path("Share/in"), temp.Path("outside/in"));
  EXPECT_FALSE(writer.Finish());
  EXPECT_EQ(writer.Error(), "Upload destination changed");
  EXPECT_FALSE(std::filesystem::exists(temp.Path("outside/in/moved.txt")));
}
#endif

#ifndef _WIN32
// What another program that may write in the folder can do to the temporary file here (on
// Windows it cannot touch the held file at all, tests/windows): the upload must then fail, and
// never publish a file of theirs under the uploaded name.
struct TemporaryFileTampering {
  const char* what;
  void (*run)(const std::filesystem::path& tempFile, const std::filesystem::path& theirs,
              const std::filesystem::path& elsewhere);
};

const TemporaryFileTampering kTamperings[] = {
    {"replaced by another file",
     [](const auto& tempFile, const auto& theirs, const auto&) { std::filesystem::rename(theirs, tempFile); }},
    {"swapped for another file",
     [](const auto& tempFile, const auto& theirs, const auto& elsewhere) {
       std::filesystem::rename(tempFile, elsewhere);
       std::filesystem::rename(theirs, tempFile);
     }},
    {"moved away",
     [](const auto& tempFile, const auto&, const auto& elsewhere) { std::filesystem::rename(tempFile, elsewhere); }},
    {"deleted", [](const auto& tempFile, const auto&, const auto&) { std::filesystem::remove(tempFile); }},
};

TEST_F(UploadFileWriterTest, ATemporaryFileTamperedWithIsNeverPublished) {
  for (const TemporaryFileTampering& tampering : kTamperings) {
    SCOPED_TRACE(tampering.what);
    UploadFileWriter writer;
    ASSERT_TRUE(OpenInShare(writer, u"demo.txt", 10));
    ASSERT_TRUE(writer.Append("uploa"));
    const std::filesystem::path tempFile = writer.TempPath();
    temp.WriteFile("outside/theirs.txt", "their bytes");
    tampering.run(tempFile, temp.Path("outside/theirs.txt"), temp.Path("outside/moved.tmp"));

    ASSERT_TRUE(writer.Append("ded!!"));
    EXPECT_FALSE(writer.Finish());
    EXPECT_FALSE(std::filesystem::exists(temp.Path("Share/in/demo.txt")));
    if (std::filesystem::exists(tempFile)) {
      EXPECT_EQ(temp.ReadFile("Share/in/" + tempFile.filename().string()), "their bytes");
    }
    // What the other program put in place stays theirs to remove; the fixture checks that
    // nothing else is left behind.
    writer.Abort();
    std::filesystem::remove(tempFile);
    std::filesystem::remove(temp.Path("outside/moved.tmp"));
    std::filesystem::remove(temp.Path("outside/theirs.txt"));
  }
}
#endif

#ifndef _WIN32
// Another program swapping the temporary name at the very moment the upload is published, after
// the name was last found to be the upload's file (on Windows the held file cannot be renamed at
// all). Whatever the swap, the uploaded name gets the upload's own file or nothing, and the
// swapped-in file keeps the name it was given.
struct SwapAtPublish {
  const char* what;
  void (*run)(const std::filesystem::path& tempFile, const std::filesystem::path& theirs,
              const std::filesystem::path& elsewhere);
  bool published;  // whether the upload's file still has a name to be published from
};

const SwapAtPublish kSwapsAtPublish[] = {
    {"their file renamed over the temporary name",
     [](const auto& tempFile, const auto& theirs, const auto&) { std::filesystem::rename(theirs, tempFile); }, false},
    {"names exchanged with their file",
     [](const auto& tempFile, const auto& theirs, const auto&) {
       ASSERT_EQ(renameat2(AT_FDCWD, tempFile.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE), 0);
     },
     true},
    {"moved away and their file put in its place",
     [](const auto& tempFile, const auto& theirs, const auto& elsewhere) {
       std::filesystem::rename(tempFile, elsewhere);
       std::filesystem::rename(theirs, tempFile);
     },
     true},
};

// Puts a step at the racy moment of every rename for as long as it lives.
class RenameRace {
 public:
  explicit RenameRace(std::function<void()> step) { Platform::Posix::SetRenameRaceStep(std::move(step)); }
  ~RenameRace() { Platform::Posix::SetRenameRaceStep({}); }
  RenameRace(const RenameRace&) = delete;
  RenameRace& operator=(const RenameRace&) = delete;
};

TEST_F(UploadFileWriterTest, ANameSwappedWhileTheUploadIsPublishedNeverPublishesTheirFile) {
  for (const SwapAtPublish& swap : kSwapsAtPublish) {
    SCOPED_TRACE(swap.what);
    UploadFileWriter writer;
    ASSERT_TRUE(OpenInShare(writer, u"demo.txt", 10));
    ASSERT_TRUE(writer.Append("uploaded!!"));
    const std::filesystem::path tempFile = writer.TempPath();
    const std::filesystem::path theirs = temp.Path("Share/in/theirs.txt");
    const std::filesystem::path elsewhere = temp.Path("outside/moved.tmp");
    temp.WriteFile("Share/in/theirs.txt", "their bytes");
    bool finished = false;
    {
      RenameRace race([&] { swap.run(tempFile, theirs, elsewhere); });
      finished = writer.Finish();
    }

    EXPECT_EQ(finished, swap.published) << writer.Error();
    if (swap.published) {
      EXPECT_EQ(temp.ReadFile("Share/in/demo.txt"), "uploaded!!");
    } else {
      EXPECT_FALSE(std::filesystem::exists(temp.Path("Share/in/demo.txt")));
    }
    // The one temporary-looking name left is their file's, which the writer must not remove.
    EXPECT_EQ(Leftovers(), std::vector<std::string>{tempFile.string()});
    EXPECT_EQ(temp.ReadFile("Share/in/" + tempFile.filename().string()), "their bytes");
    for (const auto& path : {tempFile, theirs, elsewhere, temp.Path("Share/in/demo.txt")}) {
      std::filesystem::remove(path);
    }
  }
}
#endif

#ifndef _WIN32
// On Windows nobody can rename the held temporary file in the first place (tests/windows).
TEST_F(UploadFileWriterTest, AbortLeavesAFileThatTookTheTemporaryNameAlone) {
  UploadFileWriter writer;
  ASSERT_TRUE(OpenInShare(writer, u"a.txt", 5));
  const std::filesystem::path tempFile = writer.TempPath();
  std::filesystem::rename(tempFile, temp.Path("Share/in/ours.moved"));
  temp.WriteFile("Share/in/" + tempFile.filename().string(), "someone else's");
  writer.Abort();
  EXPECT_EQ(temp.ReadFile("Share/in/" + tempFile.filename().string()), "someone else's");
  std::filesystem::remove(tempFile);  // the fixture checks that nothing else is left behind
}
#endif

}  // namespace
}  // namespace WebAccess
