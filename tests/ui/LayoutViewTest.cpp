/*
 * Tests the layout view's callback: the initial tree, columns and their texts, drops, adding and
 * removing virtual folders, context menus and the properties dialog that edits a row's rights.
 * Commands go through the fixture's callback, and host dialogs are answered from queued replies.
 * The properties dialog is driven by a ScopedDialogDriver that acts on the dialog while it is
 * shown. Results are read from the rows, their payloads, the cache, the change counter and the
 * host's logs.
 */
#include <gtest/gtest.h>

#include "extension/ui/PropertiesDlg.h"
#include "extension/ui/Resources.h"
#include "tests/ui/LayoutFixture.h"

namespace {

namespace SDK = Quillmoor::SDK;
namespace Ui = Platform::Ui;
namespace Id = Resource::Control;
using Callback = DIDozIdadar_FileWorkspaceCallback;
using TestSupport::U16;

// Base passed to ContextMenu; the tests expect items at offsets 10, 20 and 100 from it.
constexpr int kBaseId = 5000;

class LayoutViewTest : public UiTest::LayoutFixture {
 protected:
  // Opens a fresh menu, lets the callback fill it and returns its items; accepted receives the
  // callback's return value.
  std::vector<QMHost::MemoryMenu::Item> ContextMenuFor(Row* row, bool* accepted = nullptr) {
    auto [handle, menu] = host.Menus().NewContextMenu();
    const bool result = callback->ContextMenu(handle, row, kBaseId);
    if (accepted != nullptr) *accepted = result;
    return menu->Items();
  }

  // The add command itself returns false, so success is read from the child count, and nullptr
  // means nothing was added.
  Row* AddVirtualFolder(Row* parent, const std::u16string& typed) {
    host.QueueInputBoxAnswer(typed);
    const std::size_t before = static_cast<QMHost::MemoryRow*>(parent)->Children().size();
    EXPECT_FALSE(callback->MenuCommand(parent, Callback::kAddVirtualFolderCommand));
    const auto& children = static_cast<QMHost::MemoryRow*>(parent)->Children();
    return children.size() > before ? children.back().get() : nullptr;
  }
};

// Two rows are added at setup, and changes counts one notification for each.
TEST_F(LayoutViewTest, AFreshPanelShowsRootWithOneVirtualFolder) {
  ASSERT_EQ(view->TopRows().size(), 1u);
  QMHost::MemoryRow& root = Root();
  EXPECT_EQ(std::u16string(root.DisplayName()), u"[Root]");
  ASSERT_EQ(root.Children().size(), 1u);
  QMHost::MemoryRow& folder = Child(root, 0);
  EXPECT_EQ(std::u16string(folder.DisplayName()), u"Virtual Folder");
  for (const QMHost::MemoryRow* row : {&root, &folder}) {
    EXPECT_TRUE(row->IsVirtual());
    EXPECT_EQ(row->Attributes(), 0x11u);
    EXPECT_FALSE(row->Dropped());
    EXPECT_EQ(Payload(*row).access.load(), 7u);
    EXPECT_EQ(Payload(*row).valid.load(), 1);
    EXPECT_FALSE(Payload(*row).id.IsNil());
  }
  // Both ids are non-nil and they differ, so each row gets its own id.
  EXPECT_NE(Payload(root).id, Payload(folder).id);
  const auto items = cache.Items();
  ASSERT_EQ(items.size(), 2u);
  // The cache holds the payloads in the order the rows were added: the root, then its folder.
  EXPECT_EQ(items[0].get(), root.Payload());
  EXPECT_EQ(items[1].get(), folder.Payload());
  EXPECT_EQ(changes, 2);

  EXPECT_EQ(callback->Root(), &root);
  EXPECT_EQ(view->Callback(), callback.get());
  EXPECT_EQ(view->RefreshCount(), 1);
  EXPECT_EQ(callback->Name(), u"");
}

TEST_F(LayoutViewTest, TheViewGetsItsControlAndColumns) {
  const QMHost::MemoryPanel* memoryPanel = host.Panel();
  ASSERT_EQ(memoryPanel->Controls().size(), 1u);
  const SDK::PanelControlArguments& arguments = memoryPanel->Controls()[0];
  EXPECT_EQ(arguments.type, 650);
  EXPECT_EQ(arguments.a, 1);
  EXPECT_EQ(arguments.height, 100);
  EXPECT_EQ(arguments.c, 1);

  ASSERT_EQ(view->Columns().size(), 3u);
  const std::tuple<std::u16string, int, std::uint32_t, int> expected[] = {
      {u"File", 250, 0x1000, 1}, {u"Type", 150, 0, 10}, {u"Reference", 300, 0, 12}};
  for (std::size_t i = 0; i < 3; ++i) {
    const QMHost::MemoryColumn& column = view->Columns()[i];
    EXPECT_EQ(std::tie(column.caption, column.width, column.flags, column.columnId), expected[i]);
  }
  EXPECT_TRUE(view->ColumnsClosed());
}

// Checks each column's text for a virtual row, a real folder and a file, plus a truncated name and
// a row with no payload.
TEST_F(LayoutViewTest, ColumnTextsDescribeEachKindOfRow) {
  const auto folderPath = temp.MakeFolder("Pictures");
  const auto filePath = temp.WriteFile("notes.txt", "hello");
  Row* folder = Drop(&Root(), folderPath);
  Row* file = Drop(&Root(), filePath);
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(file, nullptr);
  Row* root = &Root();

  EXPECT_EQ(Column(root, Callback::kNameColumn), u"[Root]");
  EXPECT_EQ(Column(root, Callback::kTypeColumn), u"Folder (Virtual)");
  EXPECT_EQ(Column(root, Callback::kReferenceColumn), u"");
  EXPECT_EQ(Column(folder, Callback::kNameColumn), u"Pictures");
  EXPECT_EQ(Column(folder, Callback::kTypeColumn), u"Folder");
  EXPECT_EQ(Column(folder, Callback::kReferenceColumn), U16(folderPath));
  EXPECT_EQ(Column(file, Callback::kTypeColumn), u"File");
  EXPECT_EQ(Column(file, Callback::kReferenceColumn), U16(filePath));
  EXPECT_EQ(Column(file, 2), u"");
  // Capacity 4 leaves room for three units plus the terminator.
  EXPECT_EQ(Column(root, Callback::kNameColumn, 4), u"[Ro");

  // A row added directly to the view has no payload, so the callback has nothing to show.
  Row* foreign = view->AddRow(root, u"", u"No payload", 0x10, nullptr, false);
  char16_t buffer[16] = u"untouched";
  // Returns false and leaves the buffer untouched rather than writing an empty string.
  EXPECT_FALSE(callback->ColumnText(buffer, 16, foreign, Callback::kNameColumn));
  EXPECT_EQ(std::u16string(buffer), u"untouched");
}

TEST_F(LayoutViewTest, AccessTextListsTheRightsInFixedOrder) {
  // The rights are always listed as Read, Write, Create, Delete, whatever their bit order: 0x17
  // holds all four (1, 2, 0x10, 4). 0x10000 is no known right, so it gives empty text.
  const std::pair<WebAccess::AccessRights, std::u16string> cases[] = {
      {0x17, u"Read, Write, Create, Delete"},
      {0x6, u"Write, Delete"},
      {0x11, u"Read, Create"},
      {0x10000, u""},
      {0, u""},
  };
  Row* root = &Root();
  for (const auto& [access, text] : cases) {
    Payload(*root).access.store(access);
    EXPECT_EQ(Column(root, Callback::kAccessColumn), text) << access;
  }
}

TEST_F(LayoutViewTest, DroppedFilesAndFoldersBecomeRowsWithTheirAttributes) {
  const auto folderPath = temp.MakeFolder("Music");
  const auto filePath = temp.WriteFile("song.mp3", "la");
  const int before = changes;
  QMHost::MemoryRow* folder = static_cast<QMHost::MemoryRow*>(Drop(&Root(), folderPath));
  QMHost::MemoryRow* file = static_cast<QMHost::MemoryRow*>(Drop(folder, filePath));
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::u16string(folder->DisplayName()), u"Music");
  EXPECT_EQ(std::u16string(folder->FullTarget()), U16(folderPath));
  // Only the folder gets bit 0x10 in its attributes; the file does not.
  EXPECT_TRUE(folder->Attributes() & 0x10);
  EXPECT_TRUE(folder->Dropped());
  EXPECT_EQ(file->Parent(), folder);
  EXPECT_FALSE(file->Attributes() & 0x10);
  EXPECT_EQ(Payload(*file).access.load(), 7u);
  EXPECT_TRUE(CacheHolds(*folder));
  EXPECT_TRUE(CacheHolds(*file));
  EXPECT_EQ(changes, before + 2);

  // A path that doesn't exist adds no row and sends no notification.
  EXPECT_EQ(Drop(&Root(), temp / "gone"), nullptr);
  EXPECT_EQ(Root().Children().size(), 2u);
  EXPECT_EQ(changes, before + 2);
}

// Names are trimmed of spaces, tabs and line breaks before the duplicate check, so "\tMusic "
// collides with "Music" in the same parent.
TEST_F(LayoutViewTest, VirtualFolderNamesAreTrimmedAndDuplicatesRefused) {
  Row* added = AddVirtualFolder(&Root(), u"  Music\r\n");
  ASSERT_NE(added, nullptr);
  auto* music = static_cast<QMHost::MemoryRow*>(added);
  EXPECT_EQ(std::u16string(music->DisplayName()), u"Music");
  EXPECT_EQ(music->Attributes(), 0x10u);
  EXPECT_TRUE(music->Dropped());
  EXPECT_TRUE(music->IsVirtual());
  EXPECT_TRUE(CacheHolds(*music));
  ASSERT_EQ(host.InputBoxes().size(), 1u);
  EXPECT_EQ(host.InputBoxes()[0].caption, u"Virtual Folder Name");
  EXPECT_EQ(host.InputBoxes()[0].prompt, u"Enter Folder Name");

  // The refusal shows an error box, and the command adds no row.
  EXPECT_EQ(AddVirtualFolder(&Root(), u"\tMusic "), nullptr);
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].caption, u"Error");
  EXPECT_EQ(host.MessageBoxes()[0].text, u"Folder already exists");
  EXPECT_EQ(host.MessageBoxes()[0].flags, 0x30u);

  // The same name below another parent is fine.
  EXPECT_NE(AddVirtualFolder(music, u"Music"), nullptr);
}

// A name that is all whitespace trims to empty and is still added; a cancelled input adds nothing
// and shows no error.
TEST_F(LayoutViewTest, ABlankNameIsAddedEmptyAndACancelledInputAddsNothing) {
  Row* blank = AddVirtualFolder(&Root(), u" \t\r\n ");
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(std::u16string(blank->DisplayName()), u"");

  const std::size_t before = Root().Children().size();
  host.QueueInputBoxAnswer(std::nullopt);
  EXPECT_FALSE(callback->MenuCommand(&Root(), Callback::kAddVirtualFolderCommand));
  EXPECT_EQ(Root().Children().size(), before);
  EXPECT_TRUE(host.MessageBoxes().empty());
}

// Answering No keeps the row; Yes removes it and marks its payload and every payload below it
// invalid.
TEST_F(LayoutViewTest, RemovingARowAsksThenInvalidatesItAndItsChildren) {
  QMHost::MemoryRow& folder = Child(Root(), 0);
  Row* inner = AddVirtualFolder(&folder, u"Inner");
  ASSERT_NE(inner, nullptr);
  std::shared_ptr<DIDozIdadar_FileWorkItem> folderPayload = cache.Find(folder.Payload());
  std::shared_ptr<DIDozIdadar_FileWorkItem> innerPayload = cache.Find(inner->Payload());

  host.QueueMessageBoxAnswer(SDK::MessageBoxResult::No);
  EXPECT_FALSE(callback->MenuCommand(&folder, Callback::kRemoveCommand));
  EXPECT_EQ(Root().Children().size(), 1u);
  EXPECT_EQ(folderPayload->valid.load(), 1);

  host.QueueMessageBoxAnswer(SDK::MessageBoxResult::Yes);
  const int before = changes;
  EXPECT_FALSE(callback->MenuCommand(&folder, Callback::kRemoveCommand));
  EXPECT_TRUE(Root().Children().empty());
  EXPECT_EQ(folderPayload->valid.load(), 0);
  EXPECT_EQ(innerPayload->valid.load(), 0);
  // Only the root's payload is left in the cache.
  EXPECT_EQ(cache.Items().size(), 1u);
  EXPECT_GT(changes, before);

  ASSERT_EQ(host.MessageBoxes().size(), 2u);
  EXPECT_EQ(host.MessageBoxes()[0].caption, u"Remove");
  EXPECT_EQ(host.MessageBoxes()[0].text, u"Are you sure you want to remove this item?");
  EXPECT_EQ(host.MessageBoxes()[0].flags, 0x24u);
}

// Removing [Root] empties the view and the cache and clears the callback's root pointer.
TEST_F(LayoutViewTest, RemovingTheRootRowForgetsIt) {
  host.QueueMessageBoxAnswer(SDK::MessageBoxResult::Yes);
  EXPECT_FALSE(callback->MenuCommand(&Root(), Callback::kRemoveCommand));
  EXPECT_TRUE(view->TopRows().empty());
  EXPECT_EQ(callback->Root(), nullptr);
  EXPECT_TRUE(cache.Items().empty());
}

// A clear sends a single notification for the whole tree, not one per row.
TEST_F(LayoutViewTest, ClearingTheViewEmptiesTheCacheAndForgetsTheRoot) {
  std::vector<std::shared_ptr<DIDozIdadar_FileWorkItem>> held = cache.Items();
  const int before = changes;
  view->Clear();
  EXPECT_TRUE(cache.Items().empty());
  for (const auto& payload : held) EXPECT_EQ(payload->valid.load(), 0);
  EXPECT_EQ(callback->Root(), nullptr);
  EXPECT_EQ(changes, before + 1);
}

// A null row is refused with no items. [Root] offers only Add. A virtual child offers all three.
// Dropped rows offer no Add. A row without a payload is accepted but gets no items.
TEST_F(LayoutViewTest, ContextMenusOfferWhatEachKindOfRowAllows) {
  using Items = std::vector<std::pair<int, std::u16string>>;
  // accepted starts as the opposite of the expected value, so the check below fails if the
  // callback never writes it.
  const auto entries = [&](Row* row, bool expectedAccepted) {
    bool accepted = !expectedAccepted;
    Items result;
    for (const auto& item : ContextMenuFor(row, &accepted)) result.emplace_back(item.commandId, item.text);
    EXPECT_EQ(accepted, expectedAccepted);
    return result;
  };
  const Items all{{kBaseId + 10, u"Add Virtual Folder"}, {kBaseId + 20, u"Remove"}, {kBaseId + 100, u"Properties"}};
  const Items referenceOnly{{kBaseId + 20, u"Remove"}, {kBaseId + 100, u"Properties"}};

  EXPECT_EQ(entries(nullptr, false), Items{});
  EXPECT_EQ(entries(&Root(), true), (Items{{kBaseId + 10, u"Add Virtual Folder"}}));
  EXPECT_EQ(entries(&Child(Root(), 0), true), all);
  EXPECT_EQ(entries(Drop(&Root(), temp.MakeFolder("Docs")), true), referenceOnly);
  EXPECT_EQ(entries(Drop(&Root(), temp.WriteFile("a.txt", "a")), true), referenceOnly);
  EXPECT_EQ(entries(view->AddRow(&Root(), u"", u"Foreign", 0x10, nullptr, false), true), Items{});
}

// A command id the callback does not handle returns false and opens no dialog.
TEST_F(LayoutViewTest, UnknownMenuCommandsDoNothing) {
  EXPECT_FALSE(callback->MenuCommand(&Root(), 30));
  EXPECT_TRUE(host.MessageBoxes().empty());
  EXPECT_TRUE(host.InputBoxes().empty());
}

// Upload is bit 2 and Download bit 1, so both start checked at access 7; unchecking Download gives
// 7 & ~1 = 6.
TEST_F(LayoutViewTest, PropertiesChangeOnlyReadAndWrite) {
  QMHost::MemoryRow& folder = Child(Root(), 0);
  const Ui::WindowHandle owner = Backend().AddWindow({0, 0, 800, 600});
  // The active window is expected to become the dialog's owner.
  host.SetActiveWindow(owner);
  Ui::WindowHandle ownerSeen = 0;
  // The driver runs while the dialog is shown and closes it with OK.
  Ui::ScopedDialogDriver driver([&](Ui::Dialog& dialog) {
    ownerSeen = dialog.Owner();
    EXPECT_EQ(dialog.Template().resourceId, Resource::PropertiesDialog);
    EXPECT_EQ(dialog.Item(Id::NameEdit).Text(), u"Virtual Folder");
    EXPECT_TRUE(dialog.Item(Id::NameEdit).IsReadOnly());
    EXPECT_TRUE(dialog.Item(Id::UploadCheck).IsChecked());
    EXPECT_TRUE(dialog.Item(Id::DownloadCheck).IsChecked());
    dialog.Item(Id::DownloadCheck).Click();
    dialog.Item(Ui::CommandId::Ok).Click();
  });
  const int refreshes = view->RefreshCount();
  const int before = changes;
  EXPECT_TRUE(callback->MenuCommand(&folder, Callback::kPropertiesCommand));
  EXPECT_EQ(Payload(folder).access.load(), 6u);
  EXPECT_EQ(ownerSeen, owner);
  EXPECT_EQ(changes, before + 1);
  EXPECT_EQ(view->RefreshCount(), refreshes + 1);
}

// Only Read and Write change, while Create (0x10) and Delete (4) are kept. For example, 0x17 with
// Download unchecked gives 0x14 | 2 = 0x16.
TEST_F(LayoutViewTest, PropertiesKeepCreateAndDeleteAndSetTheCheckedRights) {
  struct Case {
    WebAccess::AccessRights start;
    bool upload, download;
    WebAccess::AccessRights expected;
  };
  const Case cases[] = {
      {0x17, true, false, 0x16}, {0x14, true, true, 0x17}, {0x3, false, false, 0x0}, {0x1, true, false, 0x2}};
  QMHost::MemoryRow& folder = Child(Root(), 0);
  for (const Case& c : cases) {
    Payload(folder).access.store(c.start);
    Ui::ScopedDialogDriver driver([&](Ui::Dialog& dialog) {
      EXPECT_EQ(dialog.Item(Id::UploadCheck).IsChecked(), (c.start & 0x2) != 0);
      EXPECT_EQ(dialog.Item(Id::DownloadCheck).IsChecked(), (c.start & 0x1) != 0);
      dialog.Item(Id::UploadCheck).SetChecked(c.upload);
      dialog.Item(Id::DownloadCheck).SetChecked(c.download);
      // Enter acts like OK here, so the checked rights are applied.
      dialog.PressEnter();
    });
    EXPECT_TRUE(callback->MenuCommand(&folder, Callback::kPropertiesCommand));
    EXPECT_EQ(Payload(folder).access.load(), c.expected) << c.start;
  }
}

// Neither a cancelled dialog nor one that fails to open changes the access or sends a
// notification, but the command still returns true.
TEST_F(LayoutViewTest, PropertiesCancelledOrNotOpenedChangeNothing) {
  QMHost::MemoryRow& folder = Child(Root(), 0);
  const int before = changes;
  {
    Ui::ScopedDialogDriver driver([](Ui::Dialog& dialog) {
      dialog.Item(Id::UploadCheck).Click();
      dialog.Item(Ui::CommandId::Cancel).Click();
    });
    EXPECT_TRUE(callback->MenuCommand(&folder, Callback::kPropertiesCommand));
  }
  // The failed preparation means only the first, cancelled dialog was ever run.
  Ui::FailNextDialogPreparations(1);
  EXPECT_TRUE(callback->MenuCommand(&folder, Callback::kPropertiesCommand));
  EXPECT_EQ(Backend().DialogsRun(), 1);
  EXPECT_EQ(Payload(folder).access.load(), 7u);
  EXPECT_EQ(changes, before);
}

// The command is refused for the root and for rows without a payload, and no dialog is run.
TEST_F(LayoutViewTest, PropertiesAreNotOfferedForTheRootOrForeignRows) {
  EXPECT_FALSE(callback->MenuCommand(&Root(), Callback::kPropertiesCommand));
  Row* foreign = view->AddRow(&Root(), u"", u"Foreign", 0x10, nullptr, false);
  EXPECT_FALSE(callback->MenuCommand(foreign, Callback::kPropertiesCommand));
  EXPECT_EQ(Backend().DialogsRun(), 0);
}

// The owner's centre is (500, 400): 500 − 465/2 = 267.5 lands on 267, and 400 − 288/2 = 256.
TEST_F(LayoutViewTest, PropertiesDialogCentresOverItsOwner) {
  const Ui::WindowHandle owner = Backend().AddWindow({100, 100, 900, 700});
  PropertiesDlg dialog(u"Name", true, false);
  Ui::PixelRect shown;
  UiTest::RunWith<PropertiesDlg>(
      dialog, [&](PropertiesDlg& d) { shown = d.WindowRect(); }, owner);
  // 310 x 177 dialog units in MS Shell Dlg 8: 465 x 288 pixels.
  EXPECT_EQ(shown, (Ui::PixelRect{267, 256, 732, 544}));
  // The constructor's two flags come back unchanged when the dialog closes without edits.
  EXPECT_TRUE(dialog.UploadAllowed());
  EXPECT_FALSE(dialog.DownloadAllowed());
}

}  // namespace
