/*
 * Checks how ShareModel turns the layout rows into a tree of FileItems on Refresh, and what it
 * does to that tree when rows are renamed, removed or nested too deep. It also covers effective
 * rights, which are read live from the row payloads and their ancestors, so they change without a
 * refresh. ResolveFile and FindUploadFolder are checked for which items they accept. Each test
 * adds rows through the fixture's layout, calls Refresh, then looks items up by row or by the id
 * of a listed entry.
 */
#include <filesystem>

#include "tests/share/ShareModelFixture.h"
#include "tests/support/NativeSeparators.h"

namespace ShareTests {
namespace {

using ShareModelTest = ShareModelFixture;

// Refresh places the "[Root]" row as the only child of the model's own root, and its parent link
// points back to that root. A zero Guid finds nothing, so the model's root cannot be reached by
// lookup.
TEST_F(ShareModelTest, RootRowBecomesTheOnlyVirtualChildAndTheRootIsNeverFound) {
  Refresh();
  ASSERT_EQ(model.Root()->children.size(), 1u);
  const auto& top = model.Root()->children[0];
  EXPECT_TRUE(top->isVirtual);
  EXPECT_EQ(top->displayName, u"[Root]");
  EXPECT_EQ(top->parent.lock(), model.Root());
  EXPECT_EQ(Find(Platform::Guid{}), nullptr);
  EXPECT_EQ(Find(root), top);
}

// An unchanged folder row maps to the same FileItem object across refreshes. Its loaded children
// survive too, so an entry listed before the second refresh keeps its id.
TEST_F(ShareModelTest, KeptFolderReferenceKeepsItsIdentityAndDiscoveredChildren) {
  dir.WriteFile("share/a.txt", "a");
  Row* folder = layout.AddTarget(root, dir / "share");
  Refresh();
  const auto before = Find(folder);
  const FolderListing first = List(IdText(folder));
  ASSERT_NE(Entry(first, u"a.txt"), nullptr);

  Refresh();
  EXPECT_EQ(Find(folder), before);
  EXPECT_TRUE(before->childrenLoaded);
  EXPECT_FALSE(before->removed);
  const FolderListing second = List(IdText(folder));
  EXPECT_EQ(Entry(second, u"a.txt")->id, Entry(first, u"a.txt")->id);
}

// A new display name makes Refresh build a new FileItem with the same id. The old object is marked
// removed and its rights drop to None, so anyone still holding it loses access.
TEST_F(ShareModelTest, RenamedRowKeepsItsIdentifierButBecomesANewObject) {
  Row* folder = layout.AddTarget(root, dir.MakeFolder("share"));
  Refresh();
  const auto old = Find(folder);
  static_cast<QMHost::MemoryRow*>(folder)->SetDisplayName(u"Renamed");
  Refresh();

  const auto renamed = Find(folder);
  ASSERT_NE(renamed, nullptr);
  EXPECT_NE(renamed, old);
  EXPECT_EQ(renamed->id, old->id);
  EXPECT_EQ(renamed->displayName, u"Renamed");
  EXPECT_TRUE(old->removed);
  EXPECT_EQ(old->EffectiveAccess(), Access::None);
  EXPECT_EQ(renamed->EffectiveAccess(), Access::LayoutDefault);
}

// Once the folder is gone from disk, Refresh drops the row's item and the discovered "sub" entry.
// The held pointer to sub still exists but yields None.
TEST_F(ShareModelTest, DeletedTargetDropsTheItemAndEverythingListedUnderIt) {
  dir.WriteFile("share/sub/deep.txt", "x");
  Row* folder = layout.AddTarget(root, dir / "share");
  Refresh();
  const Platform::Guid subId = Entry(List(IdText(folder)), u"sub")->id;
  const auto sub = Find(subId);
  ASSERT_NE(sub, nullptr);

  std::filesystem::remove_all(dir / "share");
  Refresh();
  EXPECT_EQ(Find(folder), nullptr);
  EXPECT_EQ(Find(subId), nullptr);
  EXPECT_EQ(sub->EffectiveAccess(), Access::None);
}

// chain[i] sits at depth i, so chain[64] is the deepest row read and chain[65] is left out. A
// count of zero open collections shows that every collection opened during the walk was closed
// again.
TEST_F(ShareModelTest, LayoutRowsUpToDepth64AreReadAndDeeperOnesAreNot) {
  // "[Root]" is at depth 0; each virtual folder nests one level deeper.
  std::vector<Row*> chain{root};
  for (int depth = 1; depth <= 65; ++depth) chain.push_back(layout.AddVirtual(chain.back(), u"level"));
  Refresh();
  EXPECT_NE(Find(chain[64]), nullptr);
  EXPECT_EQ(Find(chain[65]), nullptr);
  EXPECT_EQ(layout.view.OpenCollections(), 0);
}

// Without a cache entry, the folder and the child below it are both left out, while the root row
// stays.
TEST_F(ShareModelTest, RowWithoutCacheEntryIsLeftOutWithItsChildren) {
  Row* folder = layout.AddVirtual(root, u"orphan");
  Row* child = layout.AddVirtual(folder, u"child");
  layout.cache.Remove(folder->Payload());
  Refresh();
  EXPECT_EQ(Find(folder), nullptr);
  EXPECT_EQ(Find(child), nullptr);
  EXPECT_NE(Find(root), nullptr);
}

// With a null view, the model clears its root's children and marks the previously found top item
// removed.
TEST_F(ShareModelTest, WithoutViewOrCacheTheModelEmptiesAndMarksTopLevelItemsRemoved) {
  Refresh();
  const auto top = Find(root);
  model.Refresh(nullptr, &layout.cache);
  EXPECT_TRUE(model.Root()->children.empty());
  EXPECT_TRUE(top->removed);
}

// file.bin follows its folder's rights, and changing the folder payload to Read|Write shows on the
// file at once.
TEST_F(ShareModelTest, DiscoveredEntriesInheritTheirFoldersRights) {
  dir.WriteFile("share/file.bin", "x");
  Row* folder = layout.AddTarget(root, dir / "share", Access::Read);
  Refresh();
  const auto file = Find(Entry(List(IdText(folder)), u"file.bin")->id);
  EXPECT_EQ(file->EffectiveAccess(), Access::Read);
  LayoutBuilder::PayloadOf(folder).access = Access::Read | Access::Write;
  EXPECT_EQ(file->EffectiveAccess(), Access::Read | Access::Write);
}

// The child keeps Read|Write while Photos has only Read. Once Photos holds Delete|Create, the
// child reports None although its own rights are unchanged.
TEST_F(ShareModelTest, ParentWithoutRightsHidesItsSubtreeButAChildMayHoldMore) {
  Row* photos = layout.AddVirtual(root, u"Photos", Access::Read);
  Row* folder = layout.AddTarget(photos, dir.MakeFolder("share"), Access::Read | Access::Write);
  Refresh();
  const auto item = Find(folder);
  EXPECT_EQ(item->EffectiveAccess(), Access::Read | Access::Write);

  LayoutBuilder::PayloadOf(photos).access = Access::Delete | Access::Create;
  EXPECT_EQ(item->EffectiveAccess(), Access::None);
}

// Removing Photos' cache entry makes the child report None before any refresh. After the refresh,
// the root row has no children left.
TEST_F(ShareModelTest, InvalidatedOrRemovedAncestorsHideTheSubtreeWithoutARefresh) {
  Row* photos = layout.AddVirtual(root, u"Photos");
  Row* folder = layout.AddTarget(photos, dir.MakeFolder("share"));
  Refresh();
  const auto item = Find(folder);
  ASSERT_EQ(item->EffectiveAccess(), Access::LayoutDefault);

  layout.cache.Remove(photos->Payload());  // clears valid, as removing the row does
  EXPECT_EQ(item->EffectiveAccess(), Access::None);

  Refresh();
  EXPECT_TRUE(Find(LayoutBuilder::PayloadOf(root).id)->children.empty());
  EXPECT_EQ(item->EffectiveAccess(), Access::None);
}

// Setting the rights to None fails HasAccess at once and makes GetListing answer NotFound.
TEST_F(ShareModelTest, RightsChangesAreSeenAtOnceWithoutARefresh) {
  Row* folder = layout.AddTarget(root, dir.MakeFolder("share"), Access::Read);
  Refresh();
  const auto item = Find(folder);
  EXPECT_TRUE(item->HasAccess(Access::Read));
  LayoutBuilder::PayloadOf(folder).access = Access::None;
  EXPECT_FALSE(item->HasAccess(Access::Read));
  List(IdText(folder), ListingResult::NotFound);
}

// The row is built as a virtual folder if useVirtual is set, otherwise as a real folder if
// useFolder is set, otherwise as a real file. found is the expected ResolveFile result.
struct ResolveCase {
  const char* name;
  bool useFolder;
  bool useVirtual;
  AccessRights rights;
  bool found;
};

class ResolveFileQualification : public ShareModelFixture, public testing::WithParamInterface<ResolveCase> {};

// Only the readable real file resolves. The write-only file, the file with no rights, the real
// folder and the virtual folder all give found false.
TEST_P(ResolveFileQualification, OnlyReadableRealFilesResolve) {
  const ResolveCase& c = GetParam();
  Row* row = c.useVirtual  ? layout.AddVirtual(root, u"virtual", c.rights)
             : c.useFolder ? layout.AddTarget(root, dir.MakeFolder("folder"), c.rights)
                           : layout.AddTarget(root, dir.WriteFile("file.txt", "abc"), c.rights);
  Refresh();
  const ResolvedFile resolved = model.ResolveFile(IdText(row));
  EXPECT_EQ(resolved.found, c.found);
}

INSTANTIATE_TEST_SUITE_P(Table, ResolveFileQualification,
                         testing::Values(ResolveCase{"ReadableFile", false, false, Access::Read, true},
                                         ResolveCase{"WriteOnlyFile", false, false, Access::Write, false},
                                         ResolveCase{"NoRightsFile", false, false, Access::None, false},
                                         ResolveCase{"Folder", true, false, Access::LayoutDefault, false},
                                         ResolveCase{"VirtualFolder", false, true, Access::LayoutDefault, false}),
                         [](const auto& info) { return info.param.name; });

// For a file row, rootPath equals targetPath. For a file listed inside a folder row, rootPath is
// that folder row's target.
TEST_F(ShareModelTest, ResolvedFilesCarryTheirSharedRoot) {
  const auto direct = dir.WriteFile("single.txt", "abc");
  dir.WriteFile("share/inner.txt", "x");
  Row* fileRow = layout.AddTarget(root, direct);
  Row* folderRow = layout.AddTarget(root, dir / "share");
  Refresh();

  const ResolvedFile single = model.ResolveFile(IdText(fileRow));
  ASSERT_TRUE(single.found);
  EXPECT_EQ(single.targetPath, U16(direct));
  EXPECT_EQ(single.rootPath, U16(direct));
  EXPECT_EQ(single.displayName, u"single.txt");

  const ResolvedFile inner = model.ResolveFile(IdText(Entry(List(IdText(folderRow)), u"inner.txt")->id));
  ASSERT_TRUE(inner.found);
  EXPECT_EQ(inner.targetPath, U16(dir / "share" / "inner.txt"));
  EXPECT_EQ(inner.rootPath, U16(dir / "share"));
}

// Empty text, malformed text and a fresh unknown Guid all fail, as does a row whose cache entry
// was removed.
TEST_F(ShareModelTest, RemovedOrUnknownItemsDoNotResolve) {
  Row* fileRow = layout.AddTarget(root, dir.WriteFile("file.txt", "abc"));
  Refresh();
  EXPECT_FALSE(model.ResolveFile("").found);
  EXPECT_FALSE(model.ResolveFile("not-an-id").found);
  EXPECT_FALSE(model.ResolveFile(IdText(Platform::NewGuid())).found);
  layout.cache.Remove(fileRow->Payload());
  EXPECT_FALSE(model.ResolveFile(IdText(fileRow)).found);
}

// Real folder rows are accepted whatever their rights, even None. File rows, virtual rows and an
// empty id give null. The Read-only folder lacks Write, so checking Write is left to the caller.
TEST_F(ShareModelTest, UploadFolderMustBeARealFolderAndRightsAreLeftToTheCaller) {
  Row* folder = layout.AddTarget(root, dir.MakeFolder("share/sub"), Access::Read);
  Row* parent = layout.AddTarget(root, dir / "share", Access::None);
  Row* file = layout.AddTarget(root, dir.WriteFile("file.txt", ""));
  Row* virtualRow = layout.AddVirtual(root, u"virtual");
  Refresh();
  EXPECT_EQ(model.FindUploadFolder(IdText(folder)), Find(folder));
  EXPECT_EQ(model.FindUploadFolder(IdText(parent)), Find(parent));
  EXPECT_EQ(model.FindUploadFolder(IdText(file)), nullptr);
  EXPECT_EQ(model.FindUploadFolder(IdText(virtualRow)), nullptr);
  EXPECT_EQ(model.FindUploadFolder(""), nullptr);
  EXPECT_FALSE(model.FindUploadFolder(IdText(folder))->HasAccess(Access::Write));
}

// A subfolder found by listing counts as an upload folder. It takes the parent's default rights,
// which here include Write.
TEST_F(ShareModelTest, DiscoveredSubfoldersAreUploadFolders) {
  dir.MakeFolder("share/sub");
  Row* folder = layout.AddTarget(root, dir / "share");
  Refresh();
  const Platform::Guid subId = Entry(List(IdText(folder)), u"sub")->id;
  const auto sub = model.FindUploadFolder(IdText(subId));
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->discovered);
  EXPECT_TRUE(sub->HasAccess(Access::Write));
}

// "/data/" and "/data" both join with "file" to give "/data/file", so a separator is added only
// when one is missing. With an empty parent path, DisplayPath is the name alone.
TEST_F(ShareModelTest, PathsJoinWithASingleSeparator) {
  using TestSupport::WithNativeSeparators;
  FileItem item;
  item.targetFolder = WithNativeSeparators(u"/data/");
  item.targetName = u"file";
  EXPECT_EQ(item.TargetPath(), WithNativeSeparators(u"/data/file"));
  item.targetFolder = WithNativeSeparators(u"/data");
  EXPECT_EQ(item.TargetPath(), WithNativeSeparators(u"/data/file"));
  item.displayParentPath = u"";
  item.displayName = u"Root";
  EXPECT_EQ(item.DisplayPath(), u"Root");
  item.displayParentPath = WithNativeSeparators(u"[Root]/Photos");
  EXPECT_EQ(item.DisplayPath(), WithNativeSeparators(u"[Root]/Photos/Root"));
}

}  // namespace
}  // namespace ShareTests
