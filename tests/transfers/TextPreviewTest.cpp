/*
 * Tests the plain-text preview of shared files. Each case writes a real file into a temporary
 * folder, shares it through ShareLayout under a display name, and passes the share model and id to
 * PreviewTextFile. One test opens the file with OpenSharedFile and calls PreviewOpenedFile
 * instead. Every refusal has the single shape that ExpectRefusal checks.
 */
#include "web/transfers/TextPreview.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "ShareLayout.h"
#include "TempFolder.h"
#include "platform/Text.h"

namespace WebAccess {
namespace {

using TransfersTest::ShareLayout;
using TransfersTest::TempFolder;

// The most bytes a preview shows. The note below is appended to the body only when the file has
// more.
constexpr std::size_t kMiB = 1'048'576;
constexpr std::string_view kLimitNote =
    "\r\n\r\n[Preview limited to the first 1 MiB. Download the file to view all content.]";
const std::vector<std::pair<std::string, std::string>> kProtectiveHeaders = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Content-Security-Policy", "sandbox; default-src 'none'"},
};

class TextPreviewTest : public ::testing::Test {
 protected:
  // Shares a new file with this content under the display name and previews it.
  TextPreviewResponse PreviewOf(std::string_view content, const std::u16string& displayName = u"notes.txt") {
    // A fresh on-disk name per call (f1, f2, ...) keeps cases in one test from overwriting a file
    // already shared. The .txt check looks at displayName, not at this name.
    const std::string file = "f" + std::to_string(++files_);
    temp.WriteFile(file, content);
    const std::string id = layout.Share(temp.Text(file), displayName);
    return PreviewTextFile(layout.Model(), id);
  }

  // A refusal carries the given status and body, exactly the three protective headers with no
  // Content-Type, and no activity message.
  static void ExpectRefusal(const TextPreviewResponse& response, int status, std::string_view body) {
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, body);
    EXPECT_EQ(response.headers, kProtectiveHeaders);
    EXPECT_EQ(response.activityMessage, u"");
  }

  TempFolder temp;
  ShareLayout layout;
  int files_ = 0;
};

TEST_F(TextPreviewTest, ShowsTheFirstMebibyteAndNotesALimit) {
  const std::string exactly(kMiB, 'a');
  // The limit falls right after C3, the first byte of a two-byte character at index kMiB-1, so the
  // body keeps only the kMiB-1 'a' bytes rather than half a character.
  std::string cutTwoByte(kMiB - 1, 'a');
  cutTwoByte += "\xC3\xA9 more";
  // The three bytes sit at kMiB-2 to kMiB, so the limit cuts after two of them and the body keeps
  // kMiB-2 bytes.
  std::string cutThreeByte(kMiB - 2, 'b');
  cutThreeByte += "\xE2\x82\xAC";
  // The 00 byte is at index kMiB+1, past the bytes read, so the file still previews as text.
  std::string nulBeyondLimit(kMiB + 2, 'c');
  nulBeyondLimit[kMiB + 1] = '\0';
  // The mark (2 bytes) plus (kMiB-4)/2 = 524,286 'd' units end at kMiB-2. The four pair bytes then
  // span kMiB-2 to kMiB+1, so the limit cuts the pair in half and the body holds only the 'd's.
  std::string utf16CutPair = "\xFF\xFE";
  for (std::size_t i = 0; i < (kMiB - 4) / 2; ++i) utf16CutPair += std::string("d\0", 2);
  utf16CutPair += std::string("\x3D\xD8\x00\xDE", 4);

  const struct {
    const char* name;
    std::string content;
    std::string body;
    bool limited;
  } cases[] = {
      {"empty file", "", "", false},
      {"exactly the limit", exactly, exactly, false},
      {"one byte over the limit", exactly + "z", exactly + std::string(kLimitNote), true},
      {"limit inside a two-byte character", cutTwoByte, std::string(kMiB - 1, 'a') + std::string(kLimitNote), true},
      {"limit inside a three-byte character", cutThreeByte, std::string(kMiB - 2, 'b') + std::string(kLimitNote), true},
      {"a 00 byte beyond the limit is never seen", nulBeyondLimit, std::string(kMiB, 'c') + std::string(kLimitNote),
       true},
      {"limit inside a UTF-16 surrogate pair", utf16CutPair, std::string((kMiB - 4) / 2, 'd') + std::string(kLimitNote),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TextPreviewResponse response = PreviewOf(c.content);
    EXPECT_EQ(response.status, 200);
    // Sizes are printed instead of using EXPECT_EQ, so a failure shows byte counts rather than a
    // megabyte of text.
    EXPECT_TRUE(response.body == c.body) << "body of " << response.body.size() << " bytes, expected " << c.body.size();
    EXPECT_EQ(response.activityMessage,
              c.limited ? u"View text file: \"notes.txt\" (preview limited)" : u"View text file: \"notes.txt\"");
  }
}

// An FF FE mark means little-endian UTF-16 and FE FF big-endian. An EF BB BF mark is dropped, and
// bytes that are not valid UTF-8 are read as single-byte text; every body is sent as UTF-8.
TEST_F(TextPreviewTest, SendsDecodedTextAsUtf8) {
  const struct {
    const char* name;
    std::string_view content;
    std::string_view body;
  } cases[] = {
      {"UTF-16 little-endian with mark", std::string_view("\xFF\xFEh\0\xE9\0", 6), "h\xC3\xA9"},
      {"UTF-16 big-endian with mark", std::string_view("\xFE\xFF\0h\0\xE9", 6), "h\xC3\xA9"},
      {"UTF-8 mark is not shown", "\xEF\xBB\xBFhi", "hi"},
      {"single-byte text", "caf\xE9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TextPreviewResponse response = PreviewOf(c.content);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.body);
  }
}

TEST_F(TextPreviewTest, RefusesBinaryData) {
  std::string nulAtTheLimit(kMiB + 10, 'x');
  // Unlike the 00 byte past the limit above, index kMiB-1 is the last byte shown, so it is seen
  // and the file is refused.
  nulAtTheLimit[kMiB - 1] = '\0';
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"UTF-16 without a mark", std::string("h\0i\0", 4)},
      {"a single 00 byte in the middle", std::string("line one\nline\0two\n", 18)},
      {"a 00 byte as the last byte shown", nulAtTheLimit},
      {"U+0000 in UTF-16 text", std::string("\xFF\xFEh\0\0\0", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusal(PreviewOf(c.content), 415, "This file contains binary data. Use Download instead.");
  }
}

// Case is ignored, and at least one character must come before ".txt", so ".txt" alone is refused.
// Anything after the suffix, even a space, also refuses.
TEST_F(TextPreviewTest, PreviewsOnlyNamesEndingInTxt) {
  const struct {
    std::u16string_view displayName;
    bool previewed;
  } cases[] = {
      {u"NOTES.TXT", true},      {u"a.TxT", true},       {u"a..txt", true},
      {u".profile.txt", true},   {u".txt", false},       {u"notes", false},
      {u"notes.txt.bak", false}, {u"notes.txt ", false}, {u"notestxt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::Utf16ToUtf8Lenient(c.displayName));
    const TextPreviewResponse response = PreviewOf("text", std::u16string(c.displayName));
    if (c.previewed) {
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, "text");
    } else {
      ExpectRefusal(response, 415, "Only .txt files can be previewed");
    }
  }
}

// Empty, malformed, all-zero and unknown ids, a folder shared under a .txt name, and a write-only
// share all get the same 404 body.
TEST_F(TextPreviewTest, RefusesWhatIsNotAReadableSharedFile) {
  temp.WriteFile("Docs/a.txt", "a");
  temp.WriteFile("secret.txt", "s");
  const std::string folderId = layout.Share(temp.Text("Docs"), u"Docs.txt");
  const std::string writeOnlyId = layout.Share(temp.Text("secret.txt"), u"secret.txt", Access::Write);
  const ShareModel& model = layout.Model();
  for (const std::string& id :
       {std::string(), std::string("not-an-id"), std::string("00000000-0000-0000-0000-000000000000"),
        std::string("6F9619FF-8B86-D011-B42D-00C04FC964FF"), folderId, writeOnlyId}) {
    SCOPED_TRACE(id);
    ExpectRefusal(PreviewTextFile(model, id), 404, "Shared file not found");
  }
}

TEST_F(TextPreviewTest, RefusesFilesThatCannotBeOpenedInsideTheShare) {
  temp.WriteFile("gone.txt", "soon deleted");
  const std::string goneId = layout.Share(temp.Text("gone.txt"), u"gone.txt");
#ifndef _WIN32
  // Wine, where the Windows tests run, cannot make named pipes.
  ASSERT_EQ(mkfifo(temp.Path("pipe.txt").c_str(), 0600), 0);
  const std::string pipeId = layout.Share(temp.Text("pipe.txt"), u"pipe.txt");
#endif
  const ShareModel& model = layout.Model();
  // The file is removed after sharing, so the id still resolves but the open fails. That gives a
  // different 404 body from an unknown id.
  std::filesystem::remove(temp.Path("gone.txt"));
  ExpectRefusal(PreviewTextFile(model, goneId), 404, "Cannot open this shared file");
#ifndef _WIN32
  ExpectRefusal(PreviewTextFile(model, pipeId), 404, "Cannot open this shared file");
#endif
}

TEST_F(TextPreviewTest, FileThatShrankAfterOpeningCannotBeRead) {
  temp.WriteFile("shrinks.txt", "twenty bytes of text");
  const auto file = OpenSharedFile(temp.Text("shrinks.txt"), temp.Text("shrinks.txt"));
  ASSERT_NE(file, nullptr);
  // The file was opened at 20 bytes and now holds 5. The expected answer is a 503 asking to retry,
  // not a shortened preview.
  std::filesystem::resize_file(temp.Path("shrinks.txt"), 5);
  ExpectRefusal(PreviewOpenedFile(*file, u"shrinks.txt"), 503,
                "Cannot read this shared file; it may have changed. Please try again.");
}

TEST_F(TextPreviewTest, SetsProtectiveHeadersFirstAndNamesTheFileInline) {
  const TextPreviewResponse response = PreviewOf("hi", u"my notes \u00E9~.txt");
  ASSERT_EQ(response.status, 200);
  auto expected = kProtectiveHeaders;
  expected.emplace_back("Content-Type", "text/plain; charset=utf-8");
  // The filename* value is percent-encoded UTF-8: a space becomes %20, é becomes %C3%A9, and even
  // ~ becomes %7E. The activity message keeps the name as given.
  expected.emplace_back("Content-Disposition", "inline; filename*=UTF-8''my%20notes%20%C3%A9%7E.txt");
  EXPECT_EQ(response.headers, expected);
  EXPECT_EQ(response.activityMessage, u"View text file: \"my notes \u00E9~.txt\"");
}

}  // namespace
}  // namespace WebAccess
