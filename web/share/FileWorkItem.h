// The payload of one host layout row and the plugin's list of them. The layout view writes
// both on the UI thread; the share model reads them from any thread. `valid` and `access` are
// atomics so that every holder sees a removal or a rights change at once, without a lock.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "extension/sdk/FileWorkspace.h"
#include "platform/Guid.h"
#include "web/share/AccessRights.h"

struct DIDozIdadar_FileWorkItem final : Quillmoor::SDK::IRowPayload {
  explicit DIDozIdadar_FileWorkItem(Platform::Guid itemId,
                                    WebAccess::AccessRights rights = WebAccess::Access::LayoutDefault)
      : id(itemId), access(rights) {}

  const Platform::Guid id;
  std::atomic<std::uint8_t> valid{1};
  std::atomic<WebAccess::AccessRights> access;
};

// Owned by the plugin object. Edits happen under `mutex`; the change callback runs after the
// mutex is released, so the callback may take other locks (the share model's) freely.
class DIDozIdadar_FileWorkItemCache {
 public:
  using ChangeCallback = std::function<void()>;

  void Append(std::shared_ptr<DIDozIdadar_FileWorkItem> item);
  // Removes every entry holding this payload and marks it invalid.
  void Remove(const Quillmoor::SDK::IRowPayload* payload);
  // Marks every entry invalid and empties the list.
  void Clear();
  // The first entry holding this payload, or empty.
  std::shared_ptr<DIDozIdadar_FileWorkItem> Find(const Quillmoor::SDK::IRowPayload* payload) const;
  std::vector<std::shared_ptr<DIDozIdadar_FileWorkItem>> Items() const;

  void SetChangeCallback(ChangeCallback callback);
  void NotifyChanged() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<DIDozIdadar_FileWorkItem>> items_;
  ChangeCallback changeCallback_;
};
