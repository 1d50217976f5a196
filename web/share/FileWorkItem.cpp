/*
 * Keeps the layout's row payloads twice under one mutex: as a list, and as a map from payload
 * pointer to entry. Removal sets `valid` to 0, so every FileItem still holding the entry falls to
 * no access. NotifyChanged copies the callback under the lock and calls it outside. ChangeBatch
 * counts open batches, and the outermost one to close calls the callback once if any change
 * arrived meanwhile.
 */
#include "web/share/FileWorkItem.h"

#include <algorithm>
#include <utility>

void DIDozIdadar_FileWorkItemCache::Append(std::shared_ptr<DIDozIdadar_FileWorkItem> item) {
  std::lock_guard lock(mutex_);
  // A payload already present keeps its first map entry; the new one goes only into the list.
  byPayload_.emplace(item.get(), item);
  items_.push_back(std::move(item));
}

void DIDozIdadar_FileWorkItemCache::Remove(const Quillmoor::SDK::IRowPayload* payload) {
  std::lock_guard lock(mutex_);
  // An unknown payload returns before the list is scanned; otherwise every list entry with that
  // payload is dropped and invalidated.
  if (byPayload_.erase(payload) == 0) return;
  std::erase_if(items_, [&](const auto& item) {
    if (item.get() != payload) return false;
    item->valid.exchange(0);
    return true;
  });
}

void DIDozIdadar_FileWorkItemCache::Clear() {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) item->valid.exchange(0);
  items_.clear();
  byPayload_.clear();
}

std::shared_ptr<DIDozIdadar_FileWorkItem> DIDozIdadar_FileWorkItemCache::Find(
    const Quillmoor::SDK::IRowPayload* payload) const {
  std::lock_guard lock(mutex_);
  const auto found = byPayload_.find(payload);
  return found == byPayload_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<DIDozIdadar_FileWorkItem>> DIDozIdadar_FileWorkItemCache::Items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

void DIDozIdadar_FileWorkItemCache::SetChangeCallback(ChangeCallback callback) {
  std::lock_guard lock(mutex_);
  changeCallback_ = std::move(callback);
}

void DIDozIdadar_FileWorkItemCache::NotifyChanged() const {
  ChangeCallback callback;
  {
    std::lock_guard lock(mutex_);
    if (openBatches_ > 0) {
      changedInBatch_ = true;
      return;
    }
    callback = changeCallback_;
  }
  // The copy is called, so a callback replaced or cleared during the call is not destroyed under
  // it.
  if (callback) callback();
}

DIDozIdadar_FileWorkItemCache::ChangeBatch::ChangeBatch(DIDozIdadar_FileWorkItemCache& cache) : cache_(cache) {
  std::lock_guard lock(cache_.mutex_);
  ++cache_.openBatches_;
}

DIDozIdadar_FileWorkItemCache::ChangeBatch::~ChangeBatch() {
  {
    std::lock_guard lock(cache_.mutex_);
    // With two nested batches, the inner close takes the count to 1 and returns; the outer close
    // takes it to 0 and notifies only if a change was recorded, resetting the flag.
    if (--cache_.openBatches_ > 0 || !std::exchange(cache_.changedInBatch_, false)) return;
  }
  try {
    cache_.NotifyChanged();
  } catch (...) {
    // The callback refreshes the model; a failure there must not escape a destructor.
  }
}
