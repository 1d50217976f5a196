// Downloads and previews over real HTTP against a running WebServer: the bytes, the headers and
// the activity lines a browser and the host user see, and the refusals.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>

#include "DownloadFixture.h"

namespace DownloadTests {
namespace {

using TestSupport::U16;
using WebAccess::Http::HeaderField;

std::vector<std::pair<std::string, std::string>> FieldsOf(const HttpReply& reply) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const HeaderField& field : reply.headers.Fields()) fields.emplace_back(field.name, field.value);
  return fields;
}

std::vector<std::pair<std::string, std::string>> Sorted(std::vector<std::pair<std::string, std::string>> fields) {
  std::sort(fields.begin(), fields.end());
  return fields;
}

class DownloadRouteTest : public DownloadFixture {};

TEST_F(DownloadRouteTest, SendsExactlyTheFileOnAConnectionThatStaysUsable) {
  const struct {
    const char* name;
    std::size_t size;
  } cases[] = {
      {"empty", 0},
      {"one byte", 1},
      {"exactly one chunk", 16384},
      {"one byte over a chunk", 16385},
      {"several MiB, not chunk aligned", 5 * 1024 * 1024 + 3},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) ids.push_back(ShareFile(MakeFile(std::string(c.name) + ".bin", PatternBytes(c.size))));
  StartSharing();

  HttpTestClient client(port);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const HttpReply reply = client.Get(DownloadTarget(ids[i]));
    ASSERT_EQ(reply.status, 200) << reply.error;
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(cases[i].size));
    EXPECT_TRUE(reply.body == PatternBytes(cases[i].size)) << "got " << reply.body.size() << " bytes";
    EXPECT_FALSE(client.ServerClosed());
  }
  EXPECT_TRUE(WaitForRowCount(0));
}

TEST_F(DownloadRouteTest, HeadersNameTheFileAsAnAttachment) {
  const auto file = MakeFile("data.bin", "12345");
  const struct {
    std::u16string displayName;
    const char* disposition;
  } cases[] = {
      {u"annual report 2024.pdf", "attachment; filename*=UTF-8''annual%20report%202024.pdf"},
      {u"caf\u00e9.txt", "attachment; filename*=UTF-8''caf%C3%A9.txt"},
      {u"a~b_c-d.e", "attachment; filename*=UTF-8''a%7Eb_c-d.e"},
      {u"", "attachment; filename*=UTF-8''"},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) ids.push_back(ShareFile(file, c.displayName));
  StartSharing();

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(TestSupport::U8(cases[i].displayName));
    const HttpReply reply = Get(DownloadTarget(ids[i]));
    ASSERT_EQ(reply.status, 200) << reply.error;
    EXPECT_EQ(Sorted(FieldsOf(reply)), Sorted({
                                           {"Content-Type", "application/octet-stream"},
                                           {"Cache-Control", "no-store"},
                                           {"Content-Disposition", cases[i].disposition},
                                           {"X-Content-Type-Options", "nosniff"},
                                           {"X-Frame-Options", "DENY"},
                                           {"Referrer-Policy", "no-referrer"},
                                           {"Content-Length", "5"},
                                       }));
    EXPECT_EQ(reply.body, "12345");
  }
}

// A browser resuming a download asks for a range; it gets the whole file, so it can never
// splice a partial answer onto a file that has changed.
TEST_F(DownloadRouteTest, RangeRequestsGetTheWholeFile) {
  const std::string content = PatternBytes(40000);
  const std::string id = ShareFile(MakeFile("resumable.bin", content));
  StartSharing();
  const HttpReply reply = Get(DownloadTarget(id), {{"Range", "bytes=100-199"}, {"If-Range", "\"x\""}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(reply.HasHeader("Content-Range"));
  EXPECT_FALSE(reply.HasHeader("Accept-Ranges"));
  EXPECT_TRUE(reply.body == content);
}

TEST_F(DownloadRouteTest, EachDownloadWritesOneStartedLineWithItsSize) {
  const std::string id = ShareFile(MakeFile("plain.bin", PatternBytes(70000)), u"Quarterly numbers \u00e9.bin");
  const std::string emptyId = ShareFile(MakeFile("nothing.bin", ""));
  StartSharing();
  log.ClearLines();

  ASSERT_EQ(Get(DownloadTarget(id)).status, 200);
  ASSERT_EQ(Get(DownloadTarget(emptyId)).status, 200);
  EXPECT_EQ(ClientLines(), (std::vector<std::string>{
                               "Download started: \"Quarterly numbers \xC3\xA9.bin\" (HTTP 200, 70000 bytes)",
                               "Download started: \"nothing.bin\" (HTTP 200, 0 bytes)",
                           }));
}

#ifndef _WIN32
// Only POSIX names are bytes; a Windows name is UTF-16 already and never holds a stray byte.
// "bad\xFF.txt" is no UTF-8; a lossy conversion would make it the same name as a file that
// really is called "bad\uFFFD.txt", and both links would then lead to one of them.
TEST_F(DownloadRouteTest, NamesThatAreNotUtf8EachServeTheirOwnFileUnderStableIds) {
  const auto folder = temp.MakeFolder("share");
  MakeFile("share/bad\xFF.txt", "four");
  MakeFile("share/bad\xEF\xBF\xBD.txt", "five!");
  const std::string folderId = TestSupport::IdOf(layout.AddTarget(root, folder));
  StartSharing();

  // Both show as "bad\uFFFD.txt"; only their identifiers tell them apart.
  const auto idsInPage = [&] {
    const HttpReply page = Get("/?cmd=list&id=" + folderId);
    EXPECT_EQ(page.status, 200);
    std::vector<std::string> ids;
    const std::string label = "\">bad\xEF\xBF\xBD.txt</a>";
    for (std::size_t at = page.body.find(label); at != std::string::npos; at = page.body.find(label, at + 1)) {
      const std::size_t idStart = page.body.rfind("id=", at) + 3;
      ids.push_back(page.body.substr(idStart, at - idStart));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  const std::vector<std::string> ids = idsInPage();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(idsInPage(), ids);

  log.ClearLines();
  std::vector<std::string> bodies;
  for (const std::string& id : ids) {
    const HttpReply reply = Get(DownloadTarget(id));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Disposition"), "attachment; filename*=UTF-8''bad%EF%BF%BD.txt");
    bodies.push_back(reply.body);
  }
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"five!", "four"}));

  // The log shows the byte as U+FFFD too, never as the unit that stands for it.
  for (const std::u16string& line : log.Lines()) {
    EXPECT_EQ(line.find(u'\xDCFF'), std::u16string::npos) << TestSupport::U8(line);
  }
  std::vector<std::string> lines = ClientLines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Download started: \"bad\xEF\xBF\xBD.txt\" (HTTP 200, 4 bytes)",
                                             "Download started: \"bad\xEF\xBF\xBD.txt\" (HTTP 200, 5 bytes)"}));
  EXPECT_EQ(idsInPage(), ids);
}
#endif

// Every refusal answers 404 with the same body, so a browser cannot tell what exists, and
// leaves one line that says which check refused it; nothing reaches the registry.
TEST_F(DownloadRouteTest, RefusalsAnswer404WithOneLineAndRegisterNothing) {
  constexpr const char* kUnavailable = "Download rejected: file unavailable or access denied (HTTP 404)";
  constexpr const char* kOutsideRoot = "Download rejected: cannot open a file within the shared root (HTTP 404)";

  const auto sharedFolder = temp.MakeFolder("share");
  temp.WriteFile("share/sub/inside.bin", "inside");
  temp.WriteFile("outside/inside.bin", "outside the share");
#ifndef _WIN32
  // Named pipes and links exist only in the POSIX file system here: Wine, where the Windows
  // tests run, can make neither.
  ASSERT_EQ(mkfifo((sharedFolder / "pipe.bin").c_str(), 0600), 0);
#endif
  LayoutBuilder::Row* folderRow = layout.AddTarget(root, sharedFolder);
  LayoutBuilder::Row* virtualRow = layout.AddVirtual(root, u"Virtual");
  const std::string unreadable =
      ShareFile(MakeFile("write-only.bin", "x"), u"write-only.bin", WebAccess::Access::Write);
  const auto vanishing = MakeFile("vanishing.bin", "soon gone");
  const std::string vanishingId = ShareFile(vanishing);
  StartSharing();

  const std::string subId = IdInFolder(TestSupport::IdOf(folderRow), "sub");
  ASSERT_FALSE(subId.empty());
#ifndef _WIN32
  const std::string pipeId = IdInFolder(TestSupport::IdOf(folderRow), "pipe.bin");
  const std::string linkedId = IdInFolder(subId, "inside.bin");
  ASSERT_FALSE(pipeId.empty() || linkedId.empty());
  // Listed as a real folder, then replaced by a link that leads out of the share.
  std::filesystem::remove_all(sharedFolder / "sub");
  std::filesystem::create_directory_symlink(temp / "outside", sharedFolder / "sub");
#endif
  std::filesystem::remove(vanishing);

  const struct {
    const char* what;
    std::string id;
    const char* line;
  } cases[] = {
      {"unknown identifier", TestSupport::IdOf(Platform::NewGuid()), kUnavailable},
      {"malformed identifier", "not-an-identifier", kUnavailable},
      {"real folder", TestSupport::IdOf(folderRow), kUnavailable},
      {"folder found in a shared folder", subId, kUnavailable},
      {"virtual folder", TestSupport::IdOf(virtualRow), kUnavailable},
      {"the root", TestSupport::IdOf(root), kUnavailable},
      {"file without Read", unreadable, kUnavailable},
      {"file deleted since sharing started", vanishingId, kOutsideRoot},
#ifndef _WIN32
      {"file reached through a link out of the share", linkedId, kOutsideRoot},
      {"named pipe", pipeId, kOutsideRoot},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.ClearLines();
    const HttpReply reply = Get(DownloadTarget(c.id));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "Shared file not found");
    EXPECT_FALSE(reply.HasHeader("Content-Disposition"));
    EXPECT_EQ(ClientLines(), std::vector<std::string>{c.line});
  }
  EXPECT_TRUE(Rows().empty());
}

class PreviewRouteTest : public DownloadFixture {};

TEST_F(PreviewRouteTest, ShowsATextFileInlineWithItsHeadersInOrderAndOneLine) {
  const std::string text = "first line\r\nsecond line: \xC3\xA9t\xC3\xA9\r\n";
  const std::string id = ShareFile(MakeFile("notes.txt", "\xEF\xBB\xBF" + text), u"Meeting notes.TXT");
  StartSharing();
  log.ClearLines();

  const HttpReply reply = Get("/?cmd=view&id=" + id);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, text);
  EXPECT_EQ(FieldsOf(reply), (std::vector<std::pair<std::string, std::string>>{
                                 {"Cache-Control", "no-store"},
                                 {"X-Content-Type-Options", "nosniff"},
                                 {"Content-Security-Policy", "sandbox; default-src 'none'"},
                                 {"Content-Type", "text/plain; charset=utf-8"},
                                 {"Content-Disposition", "inline; filename*=UTF-8''Meeting%20notes.TXT"},
                                 {"X-Frame-Options", "DENY"},
                                 {"Referrer-Policy", "no-referrer"},
                                 {"Content-Length", std::to_string(text.size())},
                             }));
  EXPECT_EQ(ClientLines(), std::vector<std::string>{"View text file: \"Meeting notes.TXT\""});
  EXPECT_TRUE(Rows().empty()) << "previews are not transfers";
}

TEST_F(PreviewRouteTest, RefusalsKeepTheProtectiveHeadersAndWriteNoLine) {
  const std::string binary = ShareFile(MakeFile("binary.txt", std::string("text\0more", 9)));
  const std::string notText = ShareFile(MakeFile("notes.txt.bak", "text"));
  StartSharing();
  log.ClearLines();

  const struct {
    std::string target;
    int status;
    const char* body;
  } cases[] = {
      {"/?cmd=view&id=" + binary, 415, "This file contains binary data. Use Download instead."},
      {"/?cmd=view&id=" + notText, 415, "Only .txt files can be previewed"},
      {"/?cmd=view", 404, "Shared file not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpReply reply = Get(c.target);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.Header("Cache-Control"), "no-store");
    EXPECT_EQ(reply.Header("Content-Security-Policy"), "sandbox; default-src 'none'");
    EXPECT_EQ(reply.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(reply.HasHeader("Content-Disposition"));
  }
  EXPECT_TRUE(ClientLines().empty());
}

}  // namespace
}  // namespace DownloadTests
