// A share model over a layout in the in-memory host view, with real folders to point at.
#pragma once

#include <gtest/gtest.h>

#include "platform/Text.h"
#include "tests/support/LayoutBuilder.h"
#include "tests/support/TempDir.h"
#include "web/share/ItemId.h"
#include "web/share/ShareModel.h"

namespace ShareTests {

using Row = Quillmoor::SDK::IFileWorkspaceRow;
using TestSupport::LayoutBuilder;
using TestSupport::TempDir;
using TestSupport::U16;
using namespace WebAccess;

// Each test gets a fresh temp directory, layout and model. root is added to the layout at
// construction, but the model sees nothing until a test calls Refresh.
class ShareModelFixture : public testing::Test {
 protected:
  // Tests that need a particular directory scanner pass one; the default passes null on to the
  // model.
  explicit ShareModelFixture(std::shared_ptr<const IDirectoryScanner> scanner = nullptr) : model(std::move(scanner)) {}

  void Refresh() { model.Refresh(&layout.view, &layout.cache); }

  // Holds the model's mutex around FindItem, so lookups from test code do not race a Refresh
  // running on another thread.
  std::shared_ptr<FileItem> Find(const Platform::Guid& id) {
    std::lock_guard lock(model.Mutex());
    return model.FindItem(id);
  }
  std::shared_ptr<FileItem> Find(Row* row) { return Find(LayoutBuilder::PayloadOf(row).id); }

  // Gives the text form of an id that GetListing, ResolveFile and FindUploadFolder take.
  static std::string IdText(const Platform::Guid& id) { return Platform::Utf16ToUtf8Lenient(ItemIdToText(id)); }
  static std::string IdText(Row* row) { return IdText(LayoutBuilder::PayloadOf(row).id); }

  // The listed entry with this name, or null.
  static const ListingEntry* Entry(const FolderListing& listing, std::u16string_view name) {
    for (const auto& entry : listing.entries) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  }

  // Checks the result code but still returns whatever listing the model filled in, so tests
  // expecting a failure can call it too.
  FolderListing List(const std::string& id, ListingResult expected = ListingResult::Ok) {
    FolderListing listing;
    EXPECT_EQ(model.GetListing(id, listing), expected);
    return listing;
  }

  TempDir dir;
  LayoutBuilder layout;
  ShareModel model;
  // The top virtual row; tests hang their own rows below it.
  Row* root = layout.AddVirtual(nullptr, u"[Root]");
};

}  // namespace ShareTests
