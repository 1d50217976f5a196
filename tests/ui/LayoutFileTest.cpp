/*
 * Tests saving and loading the share layout as an XML file through the host's file dialogs. The
 * fixture's tree is saved by queuing a save path and running OnSaveLayout, then loaded by queuing
 * an open path and running OnLoadLayout with the item cache. The files are inspected with pugixml,
 * and reloaded trees are compared by row names, targets and the access stored in each row's
 * payload. The tests cover rights masking on load, dropping items whose targets no longer exist,
 * failed or cancelled loads, round trips, rows outside the root, target building, overlong paths
 * and deep nesting.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <pugixml.hpp>

#include "extension/ui/LayoutFile.h"
#include "platform/FileAttributes.h"
#include "tests/ui/LayoutFixture.h"

namespace {

namespace SDK = Quillmoor::SDK;
using Callback = DIDozIdadar_FileWorkspaceCallback;
using TestSupport::U16;
using TestSupport::U8;

// Binary read, so the round-trip test compares the two saved files byte for byte.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Attribute names in document order, which the tests compare against the order the layout writes
// them.
std::vector<std::string> AttributeNames(const pugi::xml_node& node) {
  std::vector<std::string> names;
  for (const pugi::xml_attribute& attribute : node.attributes()) names.emplace_back(attribute.name());
  return names;
}

// Element children only, so whitespace text between items is not counted.
std::vector<pugi::xml_node> Elements(const pugi::xml_node& node) {
  std::vector<pugi::xml_node> elements;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_element) elements.push_back(child);
  }
  return elements;
}

class LayoutFileTest : public UiTest::LayoutFixture {
 protected:
  // The save path must be queued before OnSaveLayout, because the command takes the path from the
  // save dialog.
  void Save(const std::filesystem::path& path) {
    host.QueueSaveFileAnswer(U16(path));
    OnSaveLayout(host, view, callback.get());
  }
  // Loading also needs the cache, which the command fills with a payload for each loaded row.
  void Load(const std::filesystem::path& path) {
    host.QueueOpenFileAnswer(U16(path));
    OnLoadLayout(host, view, callback.get(), cache);
  }
  // Assumes the new folder is appended as the parent's last child.
  Row* AddVirtualFolder(Row* parent, const std::u16string& name) {
    host.QueueInputBoxAnswer(name);
    callback->MenuCommand(parent, Callback::kAddVirtualFolderCommand);
    return static_cast<QMHost::MemoryRow*>(parent)->Children().back().get();
  }
  // Answers Yes to the confirmation and removes the fixture's default folder, the root's first
  // child.
  void RemoveDefaultFolder() {
    host.QueueMessageBoxAnswer(SDK::MessageBoxResult::Yes);
    callback->MenuCommand(&Child(Root(), 0), Callback::kRemoveCommand);
  }
  // The Photos example: [Root] > Photos (virtual) > holiday (a real folder).
  std::filesystem::path BuildPhotosLayout() {
    // Clearing the default folder first makes Photos the only item below the root.
    RemoveDefaultFolder();
    Row* photos = AddVirtualFolder(&Root(), u"Photos");
    const auto holiday = temp.MakeFolder("holiday");
    EXPECT_NE(Drop(photos, holiday), nullptr);
    return holiday;
  }
  std::vector<std::u16string> Names(const QMHost::MemoryRow& parent) const {
    std::vector<std::u16string> names;
    for (const auto& row : parent.Children()) names.push_back(row->DisplayName());
    return names;
  }
  // Prepends the XML declaration, so each test only writes the element tree.
  std::filesystem::path WriteLayout(const std::string& name, const std::string& body) {
    return temp.WriteFile(name, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body);
  }
  // A narrow path string inside the temporary folder, ready to paste into an attribute value.
  std::string Path(const std::string& relative) const { return (temp / relative).string(); }
};

// Expects only the rows below [Root] to be written, as item elements, with the root element itself
// carrying no attributes.
TEST_F(LayoutFileTest, ThePhotosExampleIsWrittenAsNestedItemsBelowTheRootElement) {
  const auto holiday = BuildPhotosLayout();
  const auto file = temp / "layout.xml";
  Save(file);

  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(file.c_str()));
  const pugi::xml_node root = document.document_element();
  EXPECT_STREQ(root.name(), "DIDozIdadar");
  EXPECT_TRUE(AttributeNames(root).empty());
  const auto items = Elements(root);
  ASSERT_EQ(items.size(), 1u);
  const pugi::xml_node photos = items[0];
  EXPECT_STREQ(photos.name(), "item");
  EXPECT_EQ(AttributeNames(photos), (std::vector<std::string>{"displayName", "target", "access"}));
  EXPECT_STREQ(photos.attribute("displayName").value(), "Photos");
  // A virtual folder has no target, so it is written as an empty string rather than left out.
  EXPECT_STREQ(photos.attribute("target").value(), "");
  EXPECT_STREQ(photos.attribute("access").value(), "7");
  const auto inner = Elements(photos);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(AttributeNames(inner[0]), (std::vector<std::string>{"displayName", "target", "access"}));
  EXPECT_STREQ(inner[0].attribute("displayName").value(), "holiday");
  EXPECT_EQ(inner[0].attribute("target").value(), holiday.string());
  EXPECT_TRUE(Elements(inner[0]).empty());

  ASSERT_EQ(host.FileDialogs().size(), 1u);
  const QMHost::FileDialogCall& dialog = host.FileDialogs()[0];
  EXPECT_EQ(dialog.kind, QMHost::FileDialogKind::Save);
  EXPECT_EQ(dialog.defaultExtension, u"xml");
  EXPECT_EQ(dialog.filter, u"QM Web Access - Share Layout (*.xml) | *.xml");
  // The save dialog's default extension, filter text and flags are all checked against the call
  // log.
  EXPECT_EQ(dialog.flags, (std::array<std::uint8_t, 3>{1, 1, 1}));
  EXPECT_EQ(host.OpenXmlDocuments(), 0);
}

TEST_F(LayoutFileTest, ThePhotosExampleLoadsBelowAFreshRoot) {
  const auto holiday = BuildPhotosLayout();
  const auto file = temp / "layout.xml";
  Save(file);
  // Payloads from before the load, which the load has to invalidate.
  const std::vector<std::shared_ptr<DIDozIdadar_FileWorkItem>> before = cache.Items();
  // A change made after saving, which the load must throw away.
  AddVirtualFolder(&Root(), u"Added later");
  const int refreshes = view->RefreshCount();

  Load(file);
  ASSERT_EQ(view->TopRows().size(), 1u);
  QMHost::MemoryRow& root = Root();
  EXPECT_EQ(std::u16string(root.DisplayName()), u"[Root]");
  EXPECT_EQ(callback->Root(), &root);
  EXPECT_EQ(Names(root), std::vector<std::u16string>{u"Photos"});
  QMHost::MemoryRow& photos = Child(root, 0);
  EXPECT_TRUE(photos.IsVirtual());
  EXPECT_EQ(photos.Attributes(), 0x11u);
  ASSERT_EQ(photos.Children().size(), 1u);
  QMHost::MemoryRow& folder = Child(photos, 0);
  EXPECT_EQ(std::u16string(folder.DisplayName()), u"holiday");
  EXPECT_EQ(std::u16string(folder.FullTarget()), U16(holiday));
  EXPECT_TRUE(folder.Attributes() & 0x10);

  // The fresh root gets full access, 7, while loaded rows are masked to 3, as in the rights test
  // below.
  EXPECT_EQ(Payload(root).access.load(), 7u);
  EXPECT_EQ(Payload(photos).access.load(), 3u);
  EXPECT_EQ(Payload(folder).access.load(), 3u);
  const auto items = cache.Items();
  ASSERT_EQ(items.size(), 3u);
  // Only the three new rows remain in the cache, all valid, and none of the old payloads shares
  // the new root's id.
  for (const auto& payload : items) EXPECT_EQ(payload->valid.load(), 1);
  for (const auto& payload : before) {
    EXPECT_EQ(payload->valid.load(), 0);
    EXPECT_NE(payload->id, Payload(root).id);
  }
  // A load refreshes the view exactly once.
  EXPECT_EQ(view->RefreshCount(), refreshes + 1);
  EXPECT_EQ(host.OpenXmlDocuments(), 0);
}

// The share model is rebuilt on each change notification, so a load notifies once, when the
// whole layout (rights included) is in place, not once per row.
TEST_F(LayoutFileTest, LoadingNotifiesOnceWithTheWholeLayoutInPlace) {
  BuildPhotosLayout();
  const auto file = temp / "layout.xml";
  Save(file);
  std::vector<std::vector<std::uint32_t>> seen;
  // Replaces the fixture's counting callback so that each notification records every cached row's
  // access at that moment.
  cache.SetChangeCallback([&] {
    std::vector<std::uint32_t> rights;
    for (const auto& payload : cache.Items()) rights.push_back(payload->access.load());
    seen.push_back(rights);
  });

  Load(file);

  // A single entry shows that the rights were already masked when the one notification fired.
  EXPECT_EQ(seen, (std::vector<std::vector<std::uint32_t>>{{7u, 3u, 3u}}));
}

// Read is 1 and Write is 2, so load keeps access & 3: 7 gives 3, 21 gives 1, and 0 stays 0. A
// missing or non-numeric access gives 7 unmasked.
TEST_F(LayoutFileTest, AccessIsCutToReadAndWriteOnLoad) {
  const auto file = WriteLayout("rights.xml", R"(<DIDozIdadar>
  <item displayName="a" target="" access="7"/>
  <item displayName="b" target="" access="2"/>
  <item displayName="c" target=""/>
  <item displayName="d" target="" access="21"/>
  <item displayName="e" target="" access="read"/>
  <item displayName="f" target="" access="0"/>
</DIDozIdadar>)");
  Load(file);
  const std::vector<std::u16string> names{u"a", u"b", u"c", u"d", u"e", u"f"};
  ASSERT_EQ(Names(Root()), names);
  const std::uint32_t expected[] = {3, 2, 7, 1, 7, 0};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(Payload(Child(Root(), i)).access.load(), expected[i]) << U8(names[i]);
  }
}

// A missing target drops the item and its whole subtree; the note element is skipped and the
// unknown extra attribute is ignored.
TEST_F(LayoutFileTest, ItemsWhoseTargetIsGoneAreDroppedWithTheirSubtree) {
  temp.MakeFolder("kept");
  temp.WriteFile("a.txt", "a");
  const auto file = WriteLayout("gone.xml",
                                "<DIDozIdadar>"
                                "<item displayName=\"Gone\" target=\"" +
                                    Path("gone") +
                                    "\"><item displayName=\"Inner\" target=\"\"/></item>"
                                    "<item displayName=\"Kept\" target=\"" +
                                    Path("kept") +
                                    "\"/>"
                                    "<note displayName=\"Ignored\" target=\"\"/>"
                                    "<item displayName=\"Photos\" target=\"\">"
                                    "<item displayName=\"Lost\" target=\"" +
                                    Path("lost.txt") +
                                    "\"/>"
                                    "<item displayName=\"File\" target=\"" +
                                    Path("a.txt") +
                                    "\" extra=\"ignored\"/>"
                                    "</item></DIDozIdadar>");
  Load(file);
  EXPECT_EQ(Names(Root()), (std::vector<std::u16string>{u"Kept", u"Photos"}));
  EXPECT_EQ(Names(Child(Root(), 1)), std::vector<std::u16string>{u"File"});
  // Four payloads: the root, Kept, Photos and File.
  EXPECT_EQ(cache.Items().size(), 4u);
}

// The root element's name is not checked; its item children load the same way whatever it is
// called.
TEST_F(LayoutFileTest, ARootElementOfAnotherNameLoadsAllTheSame) {
  Load(WriteLayout(
      "other.xml",
      R"(<SomethingElse><item displayName="X" target=""><item displayName="Y" target=""/></item></SomethingElse>)"));
  EXPECT_EQ(Names(Root()), std::vector<std::u16string>{u"X"});
  EXPECT_EQ(Names(Child(Root(), 0)), std::vector<std::u16string>{u"Y"});
}

// A parse failure leaves the cache and rows untouched, but the view is still refreshed once and
// the document still released.
TEST_F(LayoutFileTest, AFileThatIsNotXmlLeavesTheLayoutAsItWas) {
  const auto before = cache.Items();
  const int refreshes = view->RefreshCount();
  Load(temp.WriteFile("broken.xml", "<DIDozIdadar><item displayName=\"x\""));
  EXPECT_EQ(cache.Items(), before);
  EXPECT_EQ(Names(Root()), std::vector<std::u16string>{u"Virtual Folder"});
  EXPECT_EQ(view->RefreshCount(), refreshes + 1);
  EXPECT_EQ(host.OpenXmlDocuments(), 0);
}

// A cancelled open or save changes nothing, refreshes nothing and creates no file, yet both
// dialogs are logged.
TEST_F(LayoutFileTest, CancelledDialogsChangeNothing) {
  const auto before = cache.Items();
  const int refreshes = view->RefreshCount();
  host.QueueOpenFileAnswer(std::nullopt);
  OnLoadLayout(host, view, callback.get(), cache);
  host.QueueSaveFileAnswer(std::nullopt);
  OnSaveLayout(host, view, callback.get());
  EXPECT_EQ(cache.Items(), before);
  EXPECT_EQ(view->RefreshCount(), refreshes);
  EXPECT_EQ(host.FileDialogs().size(), 2u);
  EXPECT_EQ(host.OpenXmlDocuments(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
}

// With no view, both commands return before any dialog opens.
TEST_F(LayoutFileTest, WithoutAViewNeitherCommandAsksForAFile) {
  OnSaveLayout(host, nullptr, callback.get());
  OnLoadLayout(host, nullptr, callback.get(), cache);
  EXPECT_TRUE(host.FileDialogs().empty());
}

// Saving what was loaded must give the same bytes, and loading a file never wraps the tree in a
// second root.
TEST_F(LayoutFileTest, SaveLoadSaveGivesTheSameFileAndNeverNestsTheRoot) {
  // Makes docs a real folder, so its item survives the target check on load.
  temp.MakeFolder("docs/sub");
  temp.WriteFile("docs/readme.txt", "r");
  const auto source = WriteLayout("source.xml",
                                  "<DIDozIdadar>"
                                  "<item displayName=\"Shared\" target=\"\" access=\"3\">"
                                  "<item displayName=\"docs\" target=\"" +
                                      Path("docs") +
                                      "\" access=\"1\"/>"
                                      "<item displayName=\"Inner\" target=\"\" access=\"2\">"
                                      "<item displayName=\"readme.txt\" target=\"" +
                                      Path("docs/readme.txt") +
                                      "\" access=\"0\"/>"
                                      "</item></item>"
                                      "<item displayName=\"Second\" target=\"\" access=\"3\"/>"
                                      "</DIDozIdadar>");
  Load(source);
  const auto first = temp / "first.xml";
  Save(first);
  Load(first);
  const auto second = temp / "second.xml";
  Save(second);

  EXPECT_EQ(ReadAll(first), ReadAll(second));
  ASSERT_EQ(view->TopRows().size(), 1u);
  EXPECT_EQ(Names(Root()), (std::vector<std::u16string>{u"Shared", u"Second"}));
  EXPECT_EQ(Names(Child(Root(), 0)), (std::vector<std::u16string>{u"docs", u"Inner"}));
  // readme.txt keeps access 0, because masking only removes bits and never adds them.
  EXPECT_EQ(Payload(Child(Child(Child(Root(), 0), 1), 0)).access.load(), 0u);

  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(first.c_str()));
  // Two items under the document element, Shared and Second, show the root row was not written as
  // an item.
  EXPECT_EQ(Elements(document.document_element()).size(), 2u);
}

// A top-level row beside [Root] is written after the root's children, and on load it comes back
// below [Root].
TEST_F(LayoutFileTest, TopLevelRowsBesideTheRootAreKeptAndLoadBelowTheRoot) {
  // Added with no payload, so it has no access to write, and only displayName and target appear.
  Row* outside = view->AddRow(nullptr, u"", u"Outside", 0x11, nullptr, false);
  ASSERT_NE(outside, nullptr);
  const auto file = temp / "outside.xml";
  Save(file);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(file.c_str()));
  const auto items = Elements(document.document_element());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_STREQ(items[1].attribute("displayName").value(), "Outside");
  EXPECT_EQ(AttributeNames(items[1]), (std::vector<std::string>{"displayName", "target"}));

  Load(file);
  ASSERT_EQ(view->TopRows().size(), 1u);
  EXPECT_EQ(Names(Root()), (std::vector<std::u16string>{u"Virtual Folder", u"Outside"}));
}

// A file target is the row's folder part, which ends in a separator, joined to its name. A
// file-system root is saved as the root path itself, with no doubled separator.
TEST_F(LayoutFileTest, TargetsAreTheFolderPartJoinedToTheNamePart) {
  const auto file = temp.WriteFile("music/song.mp3", "la");
  Row* song = Drop(&Root(), file);
  ASSERT_NE(song, nullptr);
  ASSERT_EQ(std::u16string_view(song->TargetFolder()).back(), Platform::kPathSeparator);
  // The file system's root: "/" here, the drive's root ("C:\\") on Windows.
  const std::string fileSystemRoot = temp.Path().root_path().string();
  Row* top = Drop(&Root(), fileSystemRoot);
  ASSERT_NE(top, nullptr);
  const auto saved = temp / "targets.xml";
  Save(saved);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(saved.c_str()));
  const auto items = Elements(document.document_element());
  // Three items: the default Virtual Folder, the song and the file-system root.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].attribute("target").value(), file.string());
  EXPECT_EQ(items[2].attribute("target").value(), fileSystemRoot);
}

#ifndef _WIN32
// The fixture's 1023-character folder is built with plain paths, which Windows limits to
// MAX_PATH (260) characters.
TEST_F(LayoutFileTest, ATargetTooLongForTheHostsBufferIsNotShortenedIntoAnotherFolder) {
  // A folder whose path is 1023 characters long: one character short of the buffer.
  std::string folder = temp.Path().string();
  while (folder.size() + 201 < 1023) folder += "/" + std::string(200, 'd');
  // The last segment fills the path to exactly 1023: the current length plus a slash plus 1023 −
  // size − 1 characters.
  folder += "/" + std::string(1023 - folder.size() - 1, 'e');
  ASSERT_EQ(folder.size(), 1023u);
  std::filesystem::create_directories(folder);
  // The child path is 1029 characters. Cut to the 1023 units that fit, it would name folder
  // itself, which exists, so the item must be dropped instead.
  std::filesystem::create_directories(folder + "/child");
  const auto file = WriteLayout("long.xml",
                                "<DIDozIdadar>"
                                "<item displayName=\"Fits\" target=\"" +
                                    folder +
                                    "\"/>"
                                    "<item displayName=\"TooLong\" target=\"" +
                                    folder +
                                    "/child\"/>"
                                    "</DIDozIdadar>");
  Load(file);
  ASSERT_EQ(Names(Root()), std::vector<std::u16string>{u"Fits"});
  EXPECT_EQ(Child(Root(), 0).FullTarget(), U16(folder));
}
#endif

// Builds a chain of 3000 rows below the default folder and checks that a save and load keeps every
// level.
TEST_F(LayoutFileTest, DeepLayoutsAreWrittenAndReadToAnyDepth) {
  Row* parent = &Child(Root(), 0);
  constexpr int kDepth = 3000;
  for (int i = 0; i < kDepth; ++i) parent = view->AddRow(parent, u"", u"level", 0x11, nullptr, false);
  const auto file = temp / "deep.xml";
  Save(file);
  Load(file);
  int depth = 0;
  const QMHost::MemoryRow* row = &Child(Root(), 0);
  // Follows the first child down each level and counts the steps, so one lost level anywhere shows
  // as a smaller depth.
  while (!row->Children().empty()) {
    row = row->Children().front().get();
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
}

}  // namespace
