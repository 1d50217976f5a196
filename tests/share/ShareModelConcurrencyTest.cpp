// Refreshes on one thread while others look items up, list folders and read rights. Run under
// ThreadSanitizer by `script/test --tsan`; in the other builds it checks that nothing breaks.
#include <atomic>
#include <thread>

#include "tests/share/ShareModelFixture.h"

namespace ShareTests {
namespace {

using ShareModelConcurrency = ShareModelFixture;

TEST_F(ShareModelConcurrency, RefreshesRaceWithLookupsListingsAndRightChecks) {
  for (int i = 0; i < 20; ++i) dir.WriteFile("share/f" + std::to_string(i) + ".txt", "x");
  Row* folder = layout.AddTarget(root, dir / "share");
  Row* photos = layout.AddVirtual(root, u"Photos");
  Refresh();
  const std::string folderId = IdText(folder);
  const std::string photosId = IdText(photos);

  std::atomic<bool> done{false};
  std::atomic<int> readerRounds{0};
  auto reader = [&] {
    while (!done) {
      FolderListing listing;
      if (model.GetListing(folderId, listing) == ListingResult::Ok && !listing.entries.empty()) {
        model.ResolveFile(IdText(listing.entries.front().id));
      }
      if (auto upload = model.FindUploadFolder(folderId)) upload->HasAccess(Access::Write);
      model.GetListing(photosId, listing);
      ++readerRounds;
    }
  };
  std::thread readers[] = {std::thread(reader), std::thread(reader), std::thread(reader)};

  for (int round = 0; round < 200; ++round) {
    LayoutBuilder::PayloadOf(folder).access = round % 2 ? Access::Read : Access::LayoutDefault;
    static_cast<QMHost::MemoryRow*>(photos)->SetDisplayName(round % 3 ? u"Photos" : u"Pictures");
    Refresh();
  }
  while (readerRounds < 50) std::this_thread::yield();
  done = true;
  for (auto& thread : readers) thread.join();

  EXPECT_NE(Find(folder), nullptr);
  EXPECT_EQ(Find(photos)->displayName, u"Photos");
}

}  // namespace
}  // namespace ShareTests
