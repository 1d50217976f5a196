/*
 * Tests how ShareModel lists shared folders through the helpers of ShareModelFixture: titles and
 * parent links, identifiers that last while an entry keeps its name and kind, and entries that
 * never show (links, mount points, uploads in progress). It also covers folders that vanish or are
 * swapped for links after being listed. Two scanner doubles take the place of real directory
 * scans. ScriptedScanner can hold a scan so that concurrent requests are seen mid-scan, and
 * CannedScanner answers with a fixed entry list so that rescans can be compared. The last test
 * ties FindFolderToList's mayTakeLong to kManyEntries and to the count a folder held last time.
 */
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>

#include "tests/share/ShareModelFixture.h"
#include "tests/support/NativeSeparators.h"

namespace ShareTests {
namespace {

using ListingTest = ShareModelFixture;

TEST_F(ListingTest, RootListingHasTitleRootAndNoParent) {
  Refresh();
  // An empty id asks for the top listing; it holds only the fixture's root row, as a virtual
  // folder, and is not writable.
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
  // The listing of the root itself has no parent link, because parent links skip the top listing.
  EXPECT_FALSE(List(IdText(root)).hasParent);
  const FolderListing photosListing = List(IdText(photos));
  EXPECT_TRUE(photosListing.hasParent);
  EXPECT_EQ(photosListing.parentId, LayoutBuilder::PayloadOf(root).id);
  // The title joins display names from the root down with the platform's separator.
  EXPECT_EQ(photosListing.title, TestSupport::WithNativeSeparators(u"[Root]/Photos"));

  // "sub" has an identifier only once its parent folder has been listed.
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

  // A rename that changes only the case.
  std::filesystem::rename(dir / "share/case.txt", dir / "share/CASE.txt");
  // The file "kind" is replaced by a folder of the same name, so only its kind changes.
  std::filesystem::remove(dir / "share/kind");
  dir.MakeFolder("share/kind");
  const FolderListing after = List(IdText(folder));

  // Same name and same kind keep the identifier.
  EXPECT_EQ(Entry(after, u"keep.txt")->id, Entry(before, u"keep.txt")->id);
  ASSERT_NE(Entry(after, u"kind"), nullptr);
  // A changed kind gives a new identifier even though the name is unchanged.
  EXPECT_NE(Entry(after, u"kind")->id, Entry(before, u"kind")->id);
  EXPECT_TRUE(Entry(after, u"kind")->isFolder);
  // Wine on some Linux file systems keeps a name's old case through a rename that changes only
  // the case; there is no case change to see then.
  if (Entry(after, u"case.txt") != nullptr && Entry(after, u"CASE.txt") == nullptr) {
    GTEST_SKIP() << "the file system kept the old case through the rename";
  }
  ASSERT_NE(Entry(after, u"CASE.txt"), nullptr);
  EXPECT_NE(Entry(after, u"CASE.txt")->id, Entry(before, u"case.txt")->id);
  EXPECT_EQ(Entry(after, u"case.txt"), nullptr);
  // The identifier of the old-case name is dropped from lookups, not just from the listing.
  EXPECT_EQ(Find(Entry(before, u"case.txt")->id), nullptr);
}

// Lookups are remembered between requests; whatever a rescan or a Refresh takes out of the
// tree must stop being found all the same.
TEST_F(ListingTest, ItemsLookedUpBeforeTheyLeaveTheTreeAreNoLongerFound) {
  dir.WriteFile("share/gone.txt", "1");
  dir.WriteFile("share/kind", "1");
  dir.WriteFile("share/stays.txt", "1");
  Row* folder = layout.AddTarget(root, dir / "share");
  // The same file is shared a second time through its own row, so the row can leave while the file
  // stays in the tree.
  Row* other = layout.AddTarget(root, dir / "share/stays.txt");
  Refresh();
  const FolderListing before = List(IdText(folder));
  const Platform::Guid goneId = Entry(before, u"gone.txt")->id;
  const Platform::Guid kindId = Entry(before, u"kind")->id;
  ASSERT_NE(Find(goneId), nullptr);
  ASSERT_NE(Find(kindId), nullptr);
  ASSERT_NE(Find(other), nullptr);
  // ResolveFile finds the file while it is still on disk, so the later false answer comes from the
  // rescan.
  EXPECT_TRUE(model.ResolveFile(IdText(goneId)).found);

  std::filesystem::remove(dir / "share/gone.txt");
  std::filesystem::remove(dir / "share/kind");
  dir.MakeFolder("share/kind");
  const FolderListing after = List(IdText(folder));
  EXPECT_EQ(Find(goneId), nullptr);
  EXPECT_FALSE(model.ResolveFile(IdText(goneId)).found);
  EXPECT_EQ(Find(kindId), nullptr);
  // The new folder "kind" is found under its new identifier.
  EXPECT_EQ(Find(Entry(after, u"kind")->id)->displayName, u"kind");
  EXPECT_EQ(List(IdText(Entry(after, u"kind")->id)).parentId, LayoutBuilder::PayloadOf(folder).id);

  const Platform::Guid otherId = LayoutBuilder::PayloadOf(other).id;
  // Removing the row takes effect only at the Refresh that follows.
  layout.view.RemoveRow(other);
  Refresh();
  EXPECT_EQ(Find(otherId), nullptr);
  // The copy of the file listed inside "share" keeps its own identifier after the row for that
  // file is gone.
  EXPECT_NE(Find(Entry(after, u"stays.txt")->id), nullptr);
}

TEST_F(ListingTest, LinksAndUploadsInProgressNeverShow) {
  dir.WriteFile("outside/secret.txt", "s");
  // Names starting ".qm-upload-" are hidden.
  dir.WriteFile("share/.qm-upload-{X}.tmp", "partial");
  // The match is case-sensitive: this uppercase name shows, and so do other dot names.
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
  // Two entries: the uppercase temporary file and ".hidden". On other systems the links make no
  // further entries.
  EXPECT_EQ(listing.entries.size(), 2u);
  EXPECT_NE(Entry(listing, u".QM-UPLOAD-upper.tmp"), nullptr);
  EXPECT_NE(Entry(listing, u".hidden"), nullptr);
}

TEST_F(ListingTest, FilesAreNotListable) {
  Row* file = layout.AddTarget(root, dir.WriteFile("f.txt", ""));
  Refresh();
  // A shared file is not a folder, and text that is not an identifier fails the same way.
  List(IdText(file), ListingResult::NotFound);
  List("garbage", ListingResult::NotFound);
}

TEST_F(ListingTest, WriteOnlyFolderIsWritableAndShowsOnlyItsSubfolders) {
  dir.WriteFile("share/file.txt", "x");
  dir.MakeFolder("share/sub");
  // With write access, the listing is writable but shows only subfolders; file.txt is left out.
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
  // The folder was known from Refresh but is gone from disk when listed.
  List(IdText(folder), ListingResult::NotFound);
}

#ifndef _WIN32
// Links and bind mounts: Wine, where the Windows tests run, can make neither.
// A folder is listed by the id it got when it was first seen; whatever now stands at its path
// must still be that folder, reached without a link and inside the share.
TEST_F(ListingTest, FolderSwappedForALinkAfterItWasListedAnswersAsMissing) {
  struct Case {
    const char* what;
    // Names walked down from "share", one listing per name, to reach the folder whose identifier
    // is kept.
    std::vector<std::u16string> listed;  // the folder listed by its id, as names below share/
    std::function<void(const TempDir&)> swap;
    ListingResult expected;
  };
  const Case cases[] = {
      {"the folder replaced by a link out of the share",
       {u"swapme"},
       [](const TempDir& d) {
         std::filesystem::rename(d / "share/swapme", d / "x");
         std::filesystem::create_directory_symlink(d / "outside", d / "share/swapme");
       },
       ListingResult::NotFound},
      {"the folder replaced by a link to the file-system root",
       {u"swapme"},
       [](const TempDir& d) {
         std::filesystem::rename(d / "share/swapme", d / "x");
         std::filesystem::create_directory_symlink("/", d / "share/swapme");
       },
       ListingResult::NotFound},
      {"the folder replaced by a link to another folder of the share",
       {u"swapme"},
       [](const TempDir& d) {
         // Even a link to a folder inside the share does not count, because the folder must be
         // reached without a link.
         std::filesystem::rename(d / "share/swapme", d / "share/moved");
         std::filesystem::create_directory_symlink(d / "share/moved", d / "share/swapme");
       },
       ListingResult::NotFound},
      {"a folder above it replaced by a link out of the share",
       {u"swapme", u"deeper"},
       [](const TempDir& d) {
         std::filesystem::rename(d / "share/swapme", d / "x");
         std::filesystem::create_directory_symlink(d / "outside", d / "share/swapme");
       },
       ListingResult::NotFound},
      {"nothing changed", {u"swapme", u"deeper"}, [](const TempDir&) {}, ListingResult::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder tree, layout and model for each case, so one case's swap cannot affect the
    // next.
    TempDir d;
    d.WriteFile("share/swapme/deeper/inside.txt", "in");
    d.WriteFile("outside/secret.txt", "s");
    d.WriteFile("outside/deeper/secret.txt", "s");
    LayoutBuilder caseLayout;
    Row* caseRoot = caseLayout.AddVirtual(nullptr, u"[Root]");
    Row* share = caseLayout.AddTarget(caseRoot, d / "share");
    ShareModel caseModel;
    caseModel.Refresh(&caseLayout.view, &caseLayout.cache);
    const auto listOf = [&](const std::string& id, FolderListing& listing) {
      return caseModel.GetListing(id, listing);
    };

    std::string id = IdText(share);
    // Identifiers below a share exist only once their parent has been listed, so each step lists
    // the current folder and takes the next name's id.
    for (const std::u16string& name : c.listed) {
      FolderListing listing;
      ASSERT_EQ(listOf(id, listing), ListingResult::Ok);
      const ListingEntry* entry = Entry(listing, name);
      ASSERT_NE(entry, nullptr);
      id = IdText(entry->id);
    }
    FolderListing before;
    // The folder is listed once before the swap so that it has been seen under its identifier.
    ASSERT_EQ(listOf(id, before), ListingResult::Ok);

    c.swap(d);
    FolderListing after;
    EXPECT_EQ(listOf(id, after), c.expected);
    if (c.expected != ListingResult::Ok) {
      // A failed listing carries no entries from before the swap.
      EXPECT_TRUE(after.entries.empty());
    }
  }
}

// A bind mount for the life of the object. It is undone before the test's folders are
// removed, so their removal never reaches into the mounted folder.
class BindMount {
 public:
  // Binds source onto target with mount(2) and keeps errno so that a skipped test can say why.
  BindMount(const std::filesystem::path& source, const std::filesystem::path& target) : target_(target) {
    mounted_ = mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    error_ = mounted_ ? 0 : errno;
  }
  ~BindMount() {
    // MNT_DETACH unmounts lazily, so a mount still in use does not stop the test's folders from
    // being removed; nothing is undone when the mount failed.
    if (mounted_) umount2(target_.c_str(), MNT_DETACH);
  }
  // Copying is deleted so that each mount is undone only once.
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  bool Mounted() const { return mounted_; }
  std::string Error() const { return std::strerror(error_); }

 private:
  std::filesystem::path target_;
  bool mounted_ = false;
  int error_ = 0;
};

// A mounted folder leads out of the share as a link does, so it is passed over like one.
TEST_F(ListingTest, MountPointsInsideAShareAreNeitherListedNorFollowed) {
  dir.WriteFile("outside/secret.txt", "s");
  dir.WriteFile("share/plain.txt", "p");
  dir.MakeFolder("share/mnt");
  dir.MakeFolder("share/later");
  Row* folder = layout.AddTarget(root, dir / "share");
  Refresh();
  // "later" gets its identifier while it is still a plain folder.
  const Platform::Guid laterId = Entry(List(IdText(folder)), u"later")->id;

  BindMount mnt(dir / "outside", dir / "share/mnt");
  if (!mnt.Mounted()) {
    GTEST_SKIP() << "bind mounts are not permitted here (" << mnt.Error()
                 << "); platform_tests still check how a mount root is reported";
  }
  BindMount later(dir / "outside", dir / "share/later");
  ASSERT_TRUE(later.Mounted()) << later.Error();

  const auto mountQuery = Platform::QueryFileAttributes(U16(dir / "share/mnt"));
  ASSERT_TRUE(mountQuery.data);
  // A mount root is reported as a directory with the ReparsePoint attribute, and exactly those two
  // flags.
  EXPECT_EQ(mountQuery.data->attributes, Platform::FileAttribute::Directory | Platform::FileAttribute::ReparsePoint);
  // Listed before it became a mount point: its identifier leads nowhere now.
  List(IdText(laterId), ListingResult::NotFound);
  const FolderListing listing = List(IdText(folder));
  // Both mount points are left out, so only plain.txt remains.
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, u"plain.txt");
}

TEST_F(ListingTest, SharedRootThatIsItselfALinkIsListed) {
  dir.WriteFile("real/a.txt", "a");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link-to-real");
  // The shared path itself is a link to a folder; only links found below a shared root are
  // refused.
  Row* folder = layout.AddTarget(root, dir / "link-to-real");
  Refresh();
  const FolderListing listing = List(IdText(folder));
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, u"a.txt");
}
#endif

// A scanner that reports what the test tells it and can hold a scan until released.
class ScriptedScanner final : public IDirectoryScanner {
 public:
  std::u16string Name() const override { return u"scripted"; }
  // Each call counts itself and wakes waiters before blocking, so WaitForScans can see that a held
  // scan has begun.
  ScanResult Scan(const std::u16string& path, const std::u16string& rootPath) const override {
    std::unique_lock lock(mutex_);
    ++scansStarted_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_; });
    // A set error is returned with no entries; otherwise the real directory scan runs.
    if (error_ != 0) return {error_, {}};
    return ScanDirectory(path, rootPath);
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
    // The notification is sent after the lock is released, so woken scans can take the mutex at
    // once.
    changed_.notify_all();
  }
  void FailWith(std::uint32_t error) {
    std::lock_guard lock(mutex_);
    error_ = error;
  }
  // Waits at most ten seconds, so a scan that never starts fails the test instead of hanging it.
  bool WaitForScans(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return scansStarted_ >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // Mutable because Scan is const and still counts its calls.
  mutable int scansStarted_ = 0;
  bool holding_ = false;
  std::uint32_t error_ = 0;
};

class ScannedListingTest : public ShareModelFixture {
 protected:
  // Delegating constructor, so the fixture and the test share one scanner object.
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
  // The first request is now blocked inside its scan.
  ASSERT_TRUE(scanner->WaitForScans(1));

  // A folder never scanned has nothing to show yet, so a second request gets Unavailable with
  // refreshing set.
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
  // Two scans: one from the listing above, and the held rescan.
  ASSERT_TRUE(scanner->WaitForScans(2));
  // During the rescan, the entries of the last finished scan are returned and marked stale; b.txt
  // is not among them yet.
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
  // Renaming the row and refreshing replaces the folder while its scan is held, so the finished
  // scan has no folder to report to.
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

  // Access denied maps to AccessDenied, both not-found errors to NotFound, and another error such
  // as a too-long name to Unavailable.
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
    // A failed scan does not leave the folder marked as refreshing.
    EXPECT_FALSE(listing.refreshing);
  }
  // The child from the last good scan is still found after all four failures.
  EXPECT_NE(Find(id), nullptr);
}

// A scanner that answers with the entries the test sets, so that a rescan can find the same
// names in any order, with any kind.
class CannedScanner : public IDirectoryScanner {
 public:
  std::u16string Name() const override { return u"canned"; }
  // The path is ignored; each call returns a copy of the current answer.
  ScanResult Scan(const std::u16string&, const std::u16string&) const override {
    std::lock_guard lock(mutex_);
    return {0, entries_};
  }
  // Each name is a file; a name ending in "/" is a folder of that name.
  void Answer(const std::vector<std::u16string>& names) {
    std::lock_guard lock(mutex_);
    entries_.clear();
    for (std::u16string name : names) {
      Platform::DirectoryEntry entry;
      const bool folder = name.ends_with(u'/');
      if (folder) name.pop_back();
      entry.name = std::move(name);
      // Only Directory or Normal is set, which is enough for the model to tell folders from files.
      entry.data.attributes = folder ? Platform::FileAttribute::Directory : Platform::FileAttribute::Normal;
      entries_.push_back(std::move(entry));
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Platform::DirectoryEntry> entries_;
};

class RescanTest : public ShareModelFixture {
 protected:
  // Delegating constructor, so the fixture and the test share one scanner object.
  RescanTest() : RescanTest(std::make_shared<CannedScanner>()) {}
  explicit RescanTest(std::shared_ptr<CannedScanner> s) : ShareModelFixture(s), scanner(std::move(s)) {}
  std::shared_ptr<CannedScanner> scanner;
};

// The entries a rescan finds again keep their identifiers wherever they now stand; a changed
// kind is a new entry, and whatever is gone is no longer found.
TEST_F(RescanTest, EntriesFoundAgainKeepTheirIdentifiersInAnyOrder) {
  struct Case {
    const char* what;
    std::vector<std::u16string> second;
    // For example, in "kind changed midway" b turns into a folder, so b must get a new identifier
    // and its old one must stop being found.
    std::vector<std::u16string> renewed;  // names that must carry a new identifier
  };
  const std::vector<std::u16string> first{u"a", u"b", u"c/", u"d"};
  const std::vector<Case> cases{
      {"same order", first, {}},
      {"reversed", {u"d", u"c/", u"b", u"a"}, {}},
      {"one inserted", {u"a", u"x", u"b", u"c/", u"d"}, {u"x"}},
      {"one gone", {u"a", u"c/", u"d"}, {}},
      {"kind changed midway", {u"a", u"b/", u"c/", u"d"}, {u"b"}},
      {"last one renamed", {u"a", u"b", u"c/", u"e"}, {u"e"}},
  };
  dir.MakeFolder("share");
  Row* folder = layout.AddTarget(root, dir / "share");
  Refresh();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts again from the same first answer, so it compares against the same names.
    scanner->Answer(first);
    const FolderListing before = List(IdText(folder));
    ASSERT_EQ(before.entries.size(), first.size());
    scanner->Answer(c.second);
    const FolderListing after = List(IdText(folder));

    ASSERT_EQ(after.entries.size(), c.second.size());
    for (const ListingEntry& entry : after.entries) {
      const ListingEntry* earlier = Entry(before, entry.name);
      const bool renewed = std::find(c.renewed.begin(), c.renewed.end(), entry.name) != c.renewed.end();
      if (renewed) {
        // A renewed name is either new or carries a different identifier than before.
        EXPECT_TRUE(earlier == nullptr || earlier->id != entry.id) << Platform::Utf16ToUtf8Lenient(entry.name);
      } else {
        ASSERT_NE(earlier, nullptr);
        EXPECT_EQ(entry.id, earlier->id) << Platform::Utf16ToUtf8Lenient(entry.name);
      }
    }
    for (const ListingEntry& gone : before.entries) {
      // Any earlier identifier that did not come through unchanged must no longer be found.
      const bool kept = Entry(after, gone.name) != nullptr && Entry(after, gone.name)->id == gone.id;
      if (!kept) {
        EXPECT_EQ(Find(gone.id), nullptr) << Platform::Utf16ToUtf8Lenient(gone.name);
      }
    }
  }
}

// Whether a listing may take long decides which thread builds its page: a real folder never
// listed may hold any number of entries; after that, the number it held last time tells.
TEST_F(RescanTest, AListingMayTakeLongUntilTheFolderIsKnownToHoldFewEntries) {
  Row* photos = layout.AddVirtual(root, u"Photos");
  dir.MakeFolder("share");
  Row* folder = layout.AddTarget(photos, dir / "share");
  Refresh();
  // The top listing and virtual folders never take long.
  EXPECT_FALSE(model.FindFolderToList("").mayTakeLong);
  EXPECT_FALSE(model.FindFolderToList(IdText(photos)).mayTakeLong);
  // An unknown identifier finds no item.
  EXPECT_EQ(model.FindFolderToList("00000000-0000-0000-0000-000000000001").item, nullptr);
  // A real folder never listed may take long, since its size is not yet known.
  EXPECT_TRUE(model.FindFolderToList(IdText(folder)).mayTakeLong);

  struct Case {
    std::size_t entries;
    bool mayTakeLong;
  };
  // The order matters: kManyEntries sets the flag, and 3 afterwards clears it, showing that the
  // flag follows the count from the last listing.
  for (const Case c : {Case{0, false}, Case{kManyEntries - 1, false}, Case{kManyEntries, true}, Case{3, false}}) {
    SCOPED_TRACE(c.entries);
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < c.entries; ++i) names.push_back(u"entry-" + Platform::WidenBytes(std::to_string(i)));
    scanner->Answer(names);
    ASSERT_EQ(List(IdText(folder)).entries.size(), c.entries);
    const FolderToList found = model.FindFolderToList(IdText(folder));
    EXPECT_EQ(found.mayTakeLong, c.mayTakeLong);
    FolderListing listing;
    // ListFolder builds the page from what FindFolderToList found, whatever the flag says.
    ASSERT_EQ(model.ListFolder(found, listing), ListingResult::Ok);
    EXPECT_EQ(listing.entries.size(), c.entries);
  }
}

}  // namespace
}  // namespace ShareTests
