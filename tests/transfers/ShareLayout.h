// A share model built the way the plugin builds it: rows in the stand-in host's layout view
// under a "[Root]" row, each with its work item in the row cache.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/MemoryWorkspaceView.h"
#include "platform/Text.h"
#include "web/share/FileWorkItem.h"
#include "web/share/ItemId.h"
#include "web/share/ShareModel.h"

namespace TransfersTest {

class ShareLayout {
 public:
  ShareLayout() { rootRow_ = AddRow(nullptr, u"", u"[Root]", WebAccess::Access::LayoutDefault).row; }

  // Shares a real file or folder under "[Root]"; returns its identifier text.
  std::string Share(const std::u16string& target, const std::u16string& displayName,
                    WebAccess::AccessRights rights = WebAccess::Access::LayoutDefault) {
    return AddRow(rootRow_, target, displayName, rights).idText;
  }

  // Rebuilds the model from the rows, as every layout edit does.
  WebAccess::ShareModel& Model() {
    model_.Refresh(&view_, &cache_);
    return model_;
  }

  // Lists a folder and returns the identifier of its entry `name`, or "" when there is none.
  std::string Discover(const std::string& folderId, const std::u16string& name) {
    WebAccess::FolderListing listing;
    EXPECT_EQ(model_.GetListing(folderId, listing), WebAccess::ListingResult::Ok);
    for (const auto& entry : listing.entries) {
      if (entry.name == name) return Platform::Utf16ToUtf8Strict(WebAccess::ItemIdToText(entry.id)).value();
    }
    return {};
  }

 private:
  struct Added {
    Quillmoor::SDK::IFileWorkspaceRow* row;
    std::string idText;
  };

  Added AddRow(Quillmoor::SDK::IFileWorkspaceRow* parent, const std::u16string& target,
               const std::u16string& displayName, WebAccess::AccessRights rights) {
    auto item = std::make_shared<DIDozIdadar_FileWorkItem>(Platform::NewGuid(), rights);
    cache_.Append(item);
    auto* row = view_.AddRow(parent, target.c_str(), displayName.c_str(), 0, item.get(), false);
    return {row, Platform::Utf16ToUtf8Strict(WebAccess::ItemIdToText(item->id)).value()};
  }

  QMHost::MemoryWorkspaceView view_;
  DIDozIdadar_FileWorkItemCache cache_;
  WebAccess::ShareModel model_;
  Quillmoor::SDK::IFileWorkspaceRow* rootRow_ = nullptr;
};

}  // namespace TransfersTest
