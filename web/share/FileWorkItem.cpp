#include "web/share/FileWorkItem.h"

#include <algorithm>

void DIDozIdadar_FileWorkItemCache::Append(std::shared_ptr<DIDozIdadar_FileWorkItem> item) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(item));
}

void DIDozIdadar_FileWorkItemCache::Remove(const Quillmoor::SDK::IRowPayload* payload) {
  std::lock_guard lock(mutex_);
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
}

std::shared_ptr<DIDozIdadar_FileWorkItem> DIDozIdadar_FileWorkItemCache::Find(
    const Quillmoor::SDK::IRowPayload* payload) const {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item.get() == payload; });
  return it == items_.end() ? nullptr : *it;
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
    callback = changeCallback_;
  }
  if (callback) callback();
}
