/*
 * Writes 3000 small files and one folder into a temporary folder and enumerates it through the
 * platform layer. The result is compared entry by entry, in order, with what readdir reports for
 * the same folder. The size written for each file is checked against the size the enumeration
 * returns, and only the folder may carry the directory attribute.
 */
#include <dirent.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/DirectoryEnumeration.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace {

// The order readdir gives, which a listing keeps.
std::vector<std::string> NamesInFolderOrder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // readdir reports "." and "..", but the enumeration leaves them out, so they are dropped here
    // to match.
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Large enough that the entries are looked up by two threads; every entry must still come back
// once, in the folder's order, with its own attributes.
TEST(DirectoryEnumeration, LargeFolderKeepsTheFolderOrderAndEachEntrysAttributes) {
  TestSupport::TempDir dir;
  std::map<std::string, std::size_t> sizes;
  for (int i = 0; i < 3000; ++i) {
    // Every third name ends in ".txt", and sizes cycle through 0 to 10 bytes. For example, i = 3
    // gives "entry 3.txt" with 3 bytes and i = 4 gives "entry 4.bin" with 4 bytes.
    const std::string name = "entry " + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".bin");
    sizes[name] = static_cast<std::size_t>(i % 11);
    dir.WriteFile(name, std::string(sizes[name], 'x'));
  }
  dir.MakeFolder("a folder");

  const auto folder = Platform::File::OpenFolder(TestSupport::U16(dir.Path()), Platform::FinalLink::Refuse);
  ASSERT_TRUE(folder.file.IsValid());
  const Platform::DirectoryContents contents = Platform::EnumerateDirectory(folder.file);
  ASSERT_EQ(contents.error, 0u);

  const std::vector<std::string> expectedOrder = NamesInFolderOrder(dir.Path().string());
  ASSERT_EQ(contents.entries.size(), expectedOrder.size());
  // 3000 files plus the one folder.
  ASSERT_EQ(contents.entries.size(), 3001u);
  for (std::size_t i = 0; i < expectedOrder.size(); ++i) {
    const auto& entry = contents.entries[i];
    const std::string name = Platform::Utf16ToUtf8Lenient(entry.name);
    ASSERT_EQ(name, expectedOrder[i]) << "entry " << i;
    const bool isFolder = (entry.data.attributes & Platform::FileAttribute::Directory) != 0;
    if (name == "a folder") {
      EXPECT_TRUE(isFolder);
    } else {
      EXPECT_FALSE(isFolder) << name;
      // sizes.at throws for a name that was never written, so an unexpected entry also fails the
      // test.
      EXPECT_EQ(entry.data.size, sizes.at(name)) << name;
    }
  }
}

}  // namespace
