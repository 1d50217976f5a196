// Builds a share layout in the in-memory host view the way the layout view does: each row
// gets a payload in the plugin's item cache.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/MemoryWorkspaceView.h"
#include "platform/FileAttributes.h"
#include "tests/support/TempDir.h"
#include "web/share/FileWorkItem.h"

namespace TestSupport {

class LayoutBuilder {
 public:
  QMHost::MemoryWorkspaceView view;
  DIDozIdadar_FileWorkItemCache cache;

  using Row = Quillmoor::SDK::IFileWorkspaceRow;

  Row* AddVirtual(Row* parent, const std::u16string& name,
                  WebAccess::AccessRights rights = WebAccess::Access::LayoutDefault) {
    return Add(parent, u"", name, 0x11, rights);
  }

  // A reference to a real file or folder; the display name is the last path component.
  Row* AddTarget(Row* parent, const std::filesystem::path& target,
                 WebAccess::AccessRights rights = WebAccess::Access::LayoutDefault) {
    const auto query = Platform::QueryFileAttributes(U16(target));
    return Add(parent, U16(target), U16(target.filename()), query.data ? query.data->attributes : 0, rights);
  }

  Row* Add(Row* parent, const std::u16string& target, const std::u16string& name, std::uint32_t attributes,
           WebAccess::AccessRights rights) {
    auto payload = std::make_shared<DIDozIdadar_FileWorkItem>(Platform::NewGuid(), rights);
    Row* row = view.AddRow(parent, target.c_str(), name.c_str(), attributes, payload.get(), false);
    cache.Append(payload);
    payloads_.push_back(payload);
    return row;
  }

  static DIDozIdadar_FileWorkItem& PayloadOf(Row* row) {
    return *static_cast<DIDozIdadar_FileWorkItem*>(row->Payload());
  }

 private:
  // The view keeps plain pointers; the builder keeps payloads alive like the plugin's cache would.
  std::vector<std::shared_ptr<DIDozIdadar_FileWorkItem>> payloads_;
};

}  // namespace TestSupport
