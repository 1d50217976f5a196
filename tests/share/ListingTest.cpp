#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "tests/share/ShareModelFixture.h"
#include "tests/support/NativeSeparators.h"

namespace ShareTests {
namespace {

using ListingTest = ShareModelFixture;

TEST_F(ListingTest, RootListingHasTitleRootAndNoParent) {
  Refresh();
  const FolderListing listing = List("");
  EXPECT_EQ(listing.title, u"Root");
  EXPECT_FALSE(listing.hasParent);
  EXPECT_FALSE(listing.writable);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, u"[Root]");
  EXPECT_TRUE(listing.entries[0].isFolder);
  EXPECT_TRUE(listing.entries[0].isVirtual);
}

TEST_F(ListingTest, ParentLinksSkipTheRootButNameDeeperParents) {
  Row* photos = layout.AddVirtual(root, u"Photos");
  dir.MakeFolder("share/sub");
  Row* folder = layout.AddTarget(photos, dir / "share");
  Refresh();
  EXPECT_FALSE(List(IdText(root)).hasParent);
  const FolderListing photosListing = List(IdText(photos));
  EXPECT_TRUE(photosListing.hasParent);
  EXPECT_EQ(photosListing.parentId, LayoutBuilder::PayloadOf(root).id);
  EXPECT_EQ(photosListing.title, TestSupport::WithNativeSeparators(u"[Root]/Photos"));

  const Platform::Guid subId = Entry(List(IdText(folder)), u"sub")->id;
  const FolderListing subListing = List(IdText(subId));
  EXPECT_EQ(subListing.parentId, LayoutBuilder::PayloadOf(folder).id);
  EXPECT_EQ(subListing.title, TestSupport::WithNativeSeparators(u"[Root]/Photos/share/sub"));
}

TEST_F(ListingTest, IdentifiersStayWhileNameAndKindStay) {
  dir.WriteFile("share/keep.txt", "1");
  dir.WriteFile("share/case.txt", "1");
  dir.WriteFile("share/kind", "1");
  Row* folder = layout.AddTarget(root, dir / "share");
  Refresh();
  const FolderListing before = List(IdText(folder));

  std::filesystem::rename(dir / "share/case.txt", dir / "share/CASE.txt");
  std::filesystem::remove(dir / "share/kind");
  dir.MakeFolder("share/kind");
  const FolderListing after = List(IdText(folder));

  EXPECT_EQ(Entry(after, u"keep.txt")->id, Entry(before, u"keep.txt")->id);
  EXPECT_NE(Entry(after, u"CASE.txt")->id, Entry(before, u"case.txt")->id);
  EXPECT_EQ(Entry(after, u"case.txt"), nullptr);
  EXPECT_NE(Entry(after, u"kind")->id, Entry(before, u"kind")->id);
  EXPECT_TRUE(Entry(after, u"kind")->isFolder);
  EXPECT_EQ(Find(Entry(before, u"case.txt")->id), nullptr);
}

TEST_F(ListingTest, LinksAndUploadsInProgressNeverShow) {
  dir.WriteFile("outside/secret.txt", "s");
  dir.WriteFile("share/.qm-upload-{X}.tmp", "partial");
  dir.WriteFile("share/.QM-UPLOAD-upper.tmp", "shown");
  dir.WriteFile("share/.hidden", "shown");
  dir.MakeFolder("share");
#ifndef _WIN32
  // Wine, where the Windows tests run, cannot make links.
  std::filesystem::create_directory_symlink(dir / "outside", dir / "share/link");
  std::filesystem::create_symlink(dir / "outside/secret.txt", dir / "share/filelink");
#endif
  Row* folder = layout.AddTarget(root, dir / "share");
  Refresh();
  const FolderListing listing = List(IdText(folder));
  EXPECT_EQ(listing.entries.size(), 2u);
  EXPECT_NE(Entry(listing, u".QM-UPLOAD-upper.tmp"), nullptr);
  EXPECT_NE(Entry(listing, u".hidden"), nullptr);
}

TEST_F(ListingTest, FilesAreNotListable) {
  Row* file = layout.AddTarget(root, dir.WriteFile("f.txt", ""));
  Refresh();
  List(IdText(file), ListingResult::NotFound);
  List("garbage", ListingResult::NotFound);
}

TEST_F(ListingTest, WriteOnlyFolderIsWritableAndShowsOnlyItsSubfolders) {
  dir.WriteFile("share/file.txt", "x");
  dir.MakeFolder("share/sub");
  Row* folder = layout.AddTarget(root, dir / "share", Access::Write);
  Refresh();
  const FolderListing listing = List(IdText(folder));
  EXPECT_TRUE(listing.writable);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, u"sub");
}

TEST_F(ListingTest, VanishedFolderIsNotFound) {
  Row* folder = layout.AddTarget(root, dir.MakeFolder("share"));
  Refresh();
  std::filesystem::remove(dir / "share");
  List(IdText(folder), ListingResult::NotFound);
}

// A scanner that reports what the test tells it and can hold a scan until released.
class ScriptedScanner final : public IDirectoryScanner {
 public:
  std::u16string Name() const override { return u"scripted"; }
  ScanResult Scan(const std::u16string& path) const override {
    std::unique_lock lock(mutex_);
    ++scansStarted_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_; });
    if (error_ != 0) return {error_, {}};
    return ScanDirectory(path);
  }
  void Hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }
  void FailWith(std::uint32_t error) {
    std::lock_guard lock(mutex_);
    error_ = error;
  }
  bool WaitForScans(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return scansStarted_ >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int scansStarted_ = 0;
  bool holding_ = false;
  std::uint32_t error_ = 0;
};

class ScannedListingTest : public ShareModelFixture {
 protected:
  ScannedListingTest() : ScannedListingTest(std::make_shared<ScriptedScanner>()) {}
  explicit ScannedListingTest(std::shared_ptr<ScriptedScanner> s) : ShareModelFixture(s), scanner(std::move(s)) {}
  std::shared_ptr<ScriptedScanner> scanner;
};

TEST_F(ScannedListingTest, SecondRequestDuringAFirstScanIsToldTheFolderIsRefreshing) {
  dir.WriteFile("share/a.txt", "a");
  Row* folder = layout.AddTarget(root, dir / "share");
  Refresh();
  scanner->Hold();
  auto first = std::async(std::launch::async, [&] { return List(IdText(folder)); });
  ASSERT_TRUE(scanner->WaitForScans(1));

  const FolderListing second = List(IdText(folder), ListingResult::Unavailable);
  EXPECT_TRUE(second.refreshing);
  scanner->Release();
  EXPECT_EQ(first.get().entries.size(), 1u);
}

TEST_F(ScannedListingTest, SecondRequestDuringARescanGetsThePreviousEntriesMarkedStale) {
  dir.WriteFile("share/a.txt", "a");
  Row* folder = layout.AddTarget(root, dir / "share");
  Refresh();
  const Platform::Guid firstId = Entry(List(IdText(folder)), u"a.txt")->id;
  dir.WriteFile("share/b.txt", "b");

  scanner->Hold();
  auto rescan = std::async(std::launch::async, [&] { return List(IdText(folder)); });
  ASSERT_TRUE(scanner->WaitForScans(2));
  const FolderListing stale = List(IdText(folder));
  EXPECT_TRUE(stale.stale);
  ASSERT_EQ(stale.entries.size(), 1u);
  EXPECT_EQ(stale.entries[0].id, firstId);

  scanner->Release();
  const FolderListing fresh = rescan.get();
  EXPECT_FALSE(fresh.stale);
  EXPECT_EQ(fresh.entries.size(), 2u);
}

TEST_F(ScannedListingTest, RefreshDuringAScanThatReplacesTheFolderGivesNotFound) {
  Row* folder = layout.AddTarget(root, dir.MakeFolder("share"));
  Refresh();
  scanner->Hold();
  auto listing = std::async(std::launch::async, [&] {
    FolderListing result;
    return model.GetListing(IdText(folder), result);
  });
  ASSERT_TRUE(scanner->WaitForScans(1));
  static_cast<QMHost::MemoryRow*>(folder)->SetDisplayName(u"renamed");
  Refresh();
  scanner->Release();
  EXPECT_EQ(listing.get(), ListingResult::NotFound);
}

TEST_F(ScannedListingTest, FailedScanMapsItsErrorAndKeepsThePreviousChildren) {
  dir.WriteFile("share/a.txt", "a");
  Row* folder = layout.AddTarget(root, dir / "share");
  Refresh();
  const Platform::Guid id = Entry(List(IdText(folder)), u"a.txt")->id;

  const std::pair<std::uint32_t, ListingResult> cases[] = {
      {Platform::Win32Error::AccessDenied, ListingResult::AccessDenied},
      {Platform::Win32Error::FileNotFound, ListingResult::NotFound},
      {Platform::Win32Error::PathNotFound, ListingResult::NotFound},
      {Platform::Win32Error::FilenameTooLong, ListingResult::Unavailable},
  };
  for (const auto& [error, result] : cases) {
    scanner->FailWith(error);
    FolderListing listing;
    EXPECT_EQ(model.GetListing(IdText(folder), listing), result) << error;
    EXPECT_FALSE(listing.refreshing);
  }
  EXPECT_NE(Find(id), nullptr);
}

}  // namespace
}  // namespace ShareTests
