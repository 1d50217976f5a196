// The parts of a folder's zip that need no server: member names made plain and unique, and a
// stream that stops rather than deliver a file other than the one its length was planned with.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "tests/support/ZipReader.h"
#include "web/transfers/FolderArchive.h"
#include "web/transfers/ZipStream.h"

namespace WebAccess {
namespace {

using TransfersTest::TempFolder;

TEST(ArchiveNamesTest, NamesArePlainAndUniqueIgnoringAsciiCase) {
  struct Case {
    std::u16string displayName;
    bool isFolder;
    std::u16string member;
  };
  const std::vector<Case> cases = {
      {u"photo.jpg", false, u"photo.jpg"},
      {u"Photo.JPG", false, u"Photo (2).JPG"},
      {u"photo.jpg", false, u"photo (3).jpg"},
      {u"photo (2).jpg", false, u"photo (2) (2).jpg"},
      {u"Ordner.v2", true, u"Ordner.v2"},
      {u"ordner.V2", true, u"ordner.V2 (2)"},
      {u".profile", false, u".profile"},
      {u".PROFILE", false, u".PROFILE (2)"},
      {u"a/b\\c", false, u"a_b_c"},
      {u"..", true, u"_"},
      {u".", true, u"_ (2)"},
      {u"", false, u"_ (3)"},
      {u"tab\there", false, u"tab_here"},
      {u"Äpfel", false, u"Äpfel"},
      {u"äpfel", false, u"äpfel"},  // only ASCII letters are folded
  };
  ArchiveNames names;
  for (const Case& c : cases) {
    EXPECT_EQ(names.Take(c.displayName, c.isFolder), c.member)
        << std::string(c.displayName.begin(), c.displayName.end());
  }
}

class ZipStreamTest : public ::testing::Test {
 protected:
  ZipMember FileMember(const std::string& name, const std::string& content) const {
    const auto path = temp.WriteFile(name, content);
    ZipMember member;
    member.name = name;
    member.size = content.size();
    member.targetPath = path.u16string();
    member.rootPath = std::make_shared<const std::u16string>(temp.Text());
    return member;
  }

  static std::string ReadWhole(ZipStream& stream, std::size_t piece) {
    std::string bytes;
    std::vector<char> buffer(piece);
    for (std::size_t got; (got = stream.Read(buffer.data(), buffer.size())) > 0;) bytes.append(buffer.data(), got);
    return bytes;
  }

  TempFolder temp;
};

// Pieces of any size, down to one byte, give the same archive, of exactly the planned length.
TEST_F(ZipStreamTest, AnyPieceSizeGivesThePlannedArchive) {
  std::vector<ZipMember> members = {FileMember("a.txt", "alpha"), FileMember("b.bin", std::string(40000, 'b'))};
  ZipMember folder;
  folder.name = "empty/";
  folder.isFolder = true;
  members.push_back(folder);
  const auto layout = std::make_shared<const ZipLayout>(members, ZipLimits{});
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16384}}) {
    ZipStream stream(layout, nullptr);
    const std::string archive = ReadWhole(stream, piece);
    EXPECT_EQ(archive.size(), layout->TotalLength()) << piece;
    TestSupport::ZipReader reader;
    const auto contents = reader.Read(archive);
    ASSERT_TRUE(contents) << reader.Problem();
    EXPECT_EQ(contents->members.at("b.bin"), std::string(40000, 'b'));
    EXPECT_EQ(contents->members.size(), 3u);
  }
}

// A file that grew after the walk measured it would not fit the announced length: the stream
// stops before its first byte and names it.
TEST_F(ZipStreamTest, FileWhoseSizeChangedSinceThePlanStopsTheStream) {
  const std::vector<ZipMember> members = {FileMember("first.txt", "first"), FileMember("grows.txt", "short")};
  temp.WriteFile("grows.txt", "no longer short");
  std::vector<std::string> stoppedAt;
  const auto layout = std::make_shared<const ZipLayout>(members, ZipLimits{});
  ZipStream stream(layout, [&](const std::string& name) { stoppedAt.push_back(name); });
  const std::string archive = ReadWhole(stream, 16384);
  EXPECT_LT(archive.size(), layout->TotalLength());
  EXPECT_EQ(stoppedAt, std::vector<std::string>{"grows.txt"});
  char more[16];
  EXPECT_EQ(stream.Read(more, sizeof more), 0u) << "a stopped stream stays stopped";
}

}  // namespace
}  // namespace WebAccess
