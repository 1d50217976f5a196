// The payload of one host layout row and the plugin's list of them. The layout view writes
// both on the UI thread; the share model reads them from any thread. `valid` and `access` are
// atomics so that every holder sees a removal or a rights change at once, without a lock.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/Guid.h"
#include "sdk/FileWorkspace.h"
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
  // Runs the change callback, or, while a batch is open, has it run once when the batch closes.
  void NotifyChanged() const;

  // Holds back change notifications for a run of edits (loading a whole layout), so the share
  // model is rebuilt once for all of them instead of once per row. Batches nest.
  class ChangeBatch {
   public:
    explicit ChangeBatch(DIDozIdadar_FileWorkItemCache& cache);
    ~ChangeBatch();
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

   private:
    DIDozIdadar_FileWorkItemCache& cache_;
  };

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<DIDozIdadar_FileWorkItem>> items_;
  // The first entry of each payload, so the share model finds a row's entry in constant time.
  std::unordered_map<const Quillmoor::SDK::IRowPayload*, std::shared_ptr<DIDozIdadar_FileWorkItem>> byPayload_;
  ChangeCallback changeCallback_;
  int openBatches_ = 0;
  mutable bool changedInBatch_ = false;
};
