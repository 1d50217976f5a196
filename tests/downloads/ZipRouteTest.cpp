// A shared folder as one zip: the archive holds what the folder's pages lead to, under the names
// they show, read back by an independent reader (and on Linux by Python's zipfile and unzip);
// ZIP64 forced with lowered limits; rights, links and unreadable files; and the ways a running
// zip ends early: a file that shrinks, a cancel from the host.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "DownloadFixture.h"
#include "tests/support/ZipReader.h"

namespace DownloadTests {
namespace {

using TestSupport::WaitUntil;
using TestSupport::ZipContents;
using TestSupport::ZipReader;
namespace Access = WebAccess::Access;
using WebAccess::TransferDirection;
using WebAccess::ZipLimits;
using Members = std::map<std::string, std::string>;

constexpr std::chrono::milliseconds kCancelBound{5000};

class ZipRouteTest : public DownloadFixture {
 protected:
  static std::string ZipTarget(const std::string& id) { return "/?cmd=zip&id=" + id; }

  // Names outside ASCII given as UTF-8 on every system; a narrow path would be taken as ANSI on
  // Windows.
  std::filesystem::path Utf8Path(const std::string& relative) const {
    return (temp.Path() / std::u8string(relative.begin(), relative.end())).make_preferred();
  }
  void WriteUtf8File(const std::string& relative, const std::string& content) const {
    const std::filesystem::path file = Utf8Path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }

  // The reply's body read back; fails the test with the reader's finding when it is unsound.
  static std::optional<ZipContents> ReadBack(const HttpReply& reply) {
    ZipReader reader;
    std::optional<ZipContents> contents = reader.Read(reply.body);
    EXPECT_TRUE(contents) << reader.Problem();
    return contents;
  }

  // A tree of the kinds a share holds: nested and empty folders, names outside ASCII, an
  // empty file and one of several 16 KiB pieces with a ragged end.
  Members MakeTree(const std::string& folder) const {
    const Members files = {
        {"notes.txt", "first notes\n"},
        {"empty.bin", ""},
        {"Fotos/Sommer in Köln/strand 1.jpg", PatternBytes(3 * 16384 + 77)},
        {"Fotos/日本/写真.png", PatternBytes(1000)},
        {"deep/a/b/c/leaf.txt", "leaf"},
    };
    for (const auto& [name, content] : files) WriteUtf8File(folder + "/" + name, content);
    std::filesystem::create_directories(Utf8Path(folder + "/Leer"));
    std::filesystem::create_directories(Utf8Path(folder + "/deep/a/b/c/nothing"));
    return {{"notes.txt", "first notes\n"},
            {"empty.bin", ""},
            {"Fotos/", ""},
            {"Fotos/Sommer in Köln/", ""},
            {"Fotos/Sommer in Köln/strand 1.jpg", PatternBytes(3 * 16384 + 77)},
            {"Fotos/日本/", ""},
            {"Fotos/日本/写真.png", PatternBytes(1000)},
            {"Leer/", ""},
            {"deep/", ""},
            {"deep/a/", ""},
            {"deep/a/b/", ""},
            {"deep/a/b/c/", ""},
            {"deep/a/b/c/leaf.txt", "leaf"},
            {"deep/a/b/c/nothing/", ""}};
  }

  // Under a virtual folder "Mixed": the tree shared as folder "Share", and a file shared alone.
  Members ShareMixedFolder(LayoutBuilder::Row*& virtualFolder) {
    virtualFolder = layout.AddVirtual(root, u"Mixed");
    const Members tree = MakeTree("tree");
    layout.Add(virtualFolder, TestSupport::U16(temp / "tree"), u"Share", 0x10, Access::LayoutDefault);
    layout.Add(virtualFolder, TestSupport::U16(MakeFile("alone/report.pdf", "%PDF-1.7 report")), u"Bericht März.pdf",
               0x80, Access::LayoutDefault);
    Members expected;
    expected["Share/"] = "";
    for (const auto& [name, content] : tree) expected["Share/" + name] = content;
    expected["Bericht März.pdf"] = "%PDF-1.7 report";
    return expected;
  }
};

TEST_F(ZipRouteTest, FolderTreeReadsBackByteForByteWithAnyZip64Limits) {
  struct Case {
    const char* what;
    ZipLimits limits;
    bool zip64End;
  };
  const Case cases[] = {
      {"plain", ZipLimits{}, false},
      {"every field ZIP64", ZipLimits{0, 0}, true},
      {"ZIP64 from an offset on", ZipLimits{20000, 0xFFFF}, true},
      {"ZIP64 for the count only", ZipLimits{0xFFFFFFFFu, 3}, true},
  };
  LayoutBuilder::Row* mixed = nullptr;
  const Members expected = ShareMixedFolder(mixed);
  StartSharing();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    server.GetServices().routes.zipLimits = test.limits;
    const HttpReply reply = Get(ZipTarget(TestSupport::IdOf(mixed)));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Type"), "application/zip");
    EXPECT_EQ(reply.Header("Content-Disposition"), "attachment; filename*=UTF-8''Mixed.zip");
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size()));
    const auto contents = ReadBack(reply);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->members, expected);
    EXPECT_EQ(contents->usesZip64End, test.zip64End);
    if (test.limits.zip64Size == 0) {
      EXPECT_EQ(contents->zip64Members, expected.size());
    }
  }
  EXPECT_TRUE(WaitForRowCount(0));
}

TEST_F(ZipRouteTest, RootPageZipsTheWholeVisibleShareAsRootZip) {
  LayoutBuilder::Row* mixed = nullptr;
  const Members inMixed = ShareMixedFolder(mixed);
  StartSharing();
  log.ClearLines();
  const HttpReply reply = Get("/?cmd=zip&id=");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("Content-Disposition"), "attachment; filename*=UTF-8''Root.zip");
  const auto contents = ReadBack(reply);
  ASSERT_TRUE(contents);
  // The layout's own "[Root]" row is the one folder the root page shows.
  Members expected = {{"[Root]/", ""}, {"[Root]/Mixed/", ""}};
  for (const auto& [name, content] : inMixed) expected["[Root]/Mixed/" + name] = content;
  EXPECT_EQ(contents->members, expected);
  EXPECT_EQ(ClientLines(), std::vector<std::string>{"Download started: \"Root.zip\" (HTTP 200, " +
                                                    std::to_string(reply.body.size()) + " bytes)"});
}

// A write-only folder shows its subfolders and no file, and so does its zip; items without
// rights are not in it at all.
TEST_F(ZipRouteTest, HoldsOnlyWhatThePagesShow) {
  LayoutBuilder::Row* top = layout.AddVirtual(root, u"Top");
  MakeFile("dropbox/hidden.txt", "not for visitors");
  MakeFile("dropbox/inbox/also hidden.txt", "nor this");
  layout.Add(top, TestSupport::U16(temp / "dropbox"), u"Drop box", 0x10, Access::Write);
  layout.Add(top, TestSupport::U16(MakeFile("secret.txt", "secret")), u"secret.txt", 0x80, Access::None);
  layout.Add(top, TestSupport::U16(temp.MakeFolder("closed")), u"closed", 0x10, Access::None);
  MakeFile("closed/inside.txt", "inside");
  layout.Add(top, TestSupport::U16(MakeFile("one.txt", "one")), u"same.txt", 0x80, Access::Read);
  layout.Add(top, TestSupport::U16(MakeFile("two.txt", "two")), u"Same.txt", 0x80, Access::Read);
  layout.Add(top, TestSupport::U16(MakeFile("three.txt", "three")), u"../same.txt", 0x80, Access::Read);
  StartSharing();

  const auto contents = ReadBack(Get(ZipTarget(TestSupport::IdOf(top))));
  ASSERT_TRUE(contents);
  const Members expected = {{"Drop box/", ""},
                            {"Drop box/inbox/", ""},
                            {"same.txt", "one"},
                            {"Same (2).txt", "two"},
                            {".._same.txt", "three"}};
  EXPECT_EQ(contents->members, expected);
}

TEST_F(ZipRouteTest, UnknownOrUnlistableFolderIsNotFound) {
  const std::string file = ShareFile(MakeFile("plain.txt", "text"));
  LayoutBuilder::Row* closed = layout.AddTarget(root, temp.MakeFolder("closed"), Access::None);
  StartSharing();
  for (const std::string& id : {file, TestSupport::IdOf(closed), std::string("00000000-0000-0000-0000-000000000001")}) {
    log.ClearLines();
    const HttpReply reply = Get(ZipTarget(id));
    EXPECT_EQ(reply.status, 404) << id;
    EXPECT_EQ(reply.body, "Shared folder not found");
    EXPECT_EQ(ClientLines(),
              std::vector<std::string>{"Zip download rejected: folder unavailable or access denied (HTTP 404)"});
  }
  EXPECT_TRUE(Rows().empty());
}

#ifndef _WIN32
// Links lead out of the share and are never followed; a file that cannot be opened (a pipe) is
// left out and named, and the archive stays sound.
TEST_F(ZipRouteTest, LinksAreLeftOutAndUnreadableFilesNamed) {
  const auto share = temp.MakeFolder("share");
  MakeFile("share/kept.txt", "kept");
  MakeFile("outside/secret.txt", "secret");
  std::filesystem::create_symlink(temp / "outside/secret.txt", share / "link to secret.txt");
  std::filesystem::create_directory_symlink(temp / "outside", share / "link to outside");
  MakeFile("share/.qm-upload-{00000000-0000-0000-0000-000000000000}.tmp", "upload in progress");
  ASSERT_EQ(mkfifo((share / "pipe").c_str(), 0600), 0);
  LayoutBuilder::Row* folder = layout.AddTarget(root, share);
  StartSharing();

  log.ClearLines();
  const HttpReply reply = Get(ZipTarget(TestSupport::IdOf(folder)));
  const auto contents = ReadBack(reply);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->members, (Members{{"kept.txt", "kept"}}));
  const std::vector<std::string> lines = ClientLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Zip download \"share.zip\" leaves out unreadable items (1): \"pipe\"");
}

// Two readers that share no code with the server's writer nor with the test's own reader.
TEST_F(ZipRouteTest, PythonZipfileAndUnzipAcceptTheArchive) {
  LayoutBuilder::Row* mixed = nullptr;
  const std::string memberCount = std::to_string(ShareMixedFolder(mixed).size());
  StartSharing();
  for (const ZipLimits limits : {ZipLimits{}, ZipLimits{0, 0}}) {
    server.GetServices().routes.zipLimits = limits;
    const HttpReply reply = Get(ZipTarget(TestSupport::IdOf(mixed)));
    ASSERT_EQ(reply.status, 200);
    const auto archive = temp / "mixed.zip";
    std::ofstream(archive, std::ios::binary) << reply.body;
    const std::string quoted = "'" + archive.string() + "'";
    EXPECT_EQ(std::system(("unzip -tqq " + quoted).c_str()), 0) << "ZIP64 from " << limits.zip64Size;
    const std::string python =
        "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
        "sys.exit(z.testzip() is not None or len(z.namelist()) != " +
        memberCount +
        " or "
        "z.read(\"Share/Fotos/日本/写真.png\") != open(sys.argv[2], \"rb\").read())' " +
        quoted + " '" + (temp / "tree/Fotos/日本/写真.png").string() + "'";
    EXPECT_EQ(std::system(python.c_str()), 0) << "ZIP64 from " << limits.zip64Size;
  }
}
#endif

// The file shrinks after the walk measured it: the archive ends short and the connection is
// closed, so no browser takes it for complete.
TEST_F(ZipRouteTest, FileTruncatedMidArchiveClosesTheConnection) {
  MakeFile("share/a first.txt", "first");
  const auto big = MakeFile("share/big.bin", PatternBytes(32 * 1024 * 1024));
  LayoutBuilder::Row* folder = layout.AddTarget(root, temp / "share");
  StartSharing();

  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_TRUE(client.SendRequest("GET", ZipTarget(TestSupport::IdOf(folder))));
  const HttpReply head = client.ReadReplyHead();
  ASSERT_EQ(head.status, 200);
  const std::uint64_t announced = std::stoull(std::string(head.Header("Content-Length")));
  std::string body = client.ReadBody(65536);
  ASSERT_TRUE(WaitUntilStalled());
  std::filesystem::resize_file(big, 1024 * 1024);

  body += client.ReadToEnd();
  EXPECT_TRUE(client.ServerClosed());
  EXPECT_LT(body.size(), announced);
  EXPECT_FALSE(ZipReader().Read(body));
  EXPECT_TRUE(WaitForRowCount(0));
  EXPECT_TRUE(WaitForClientLine("Zip download \"share.zip\" stopped: \"big.bin\" changed or could not be read"));
}

TEST_F(ZipRouteTest, RowIsNamedAfterTheFolderAndHostCancelStopsIt) {
  MakeSparseFile("Urlaub/film.bin", kLargerThanSocketBuffers);
  LayoutBuilder::Row* folder = layout.AddTarget(root, temp / "Urlaub");
  StartSharing();

  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_TRUE(client.SendRequest("GET", ZipTarget(TestSupport::IdOf(folder))));
  const HttpReply head = client.ReadReplyHead();
  ASSERT_EQ(head.status, 200);
  client.ReadBody(1000);
  ASSERT_TRUE(WaitUntilStalled());
  const auto row = OnlyRow();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->direction, TransferDirection::Download);
  EXPECT_EQ(row->fileName, u"Urlaub.zip");
  EXPECT_EQ(std::to_string(row->totalBytes), head.Header("Content-Length"));

  log.ClearLines();
  server.CancelTransfer(row->id);
  EXPECT_TRUE(WaitUntil([&] { return Rows().empty(); }, kCancelBound));
  EXPECT_TRUE(client.WaitForServerClose(kCancelBound));
  EXPECT_TRUE(ClientLines().empty()) << "a cancelled zip writes no line";
}

}  // namespace
}  // namespace DownloadTests
