/*
 * Works out an item's rights, paths and lookups over the shared tree, and folds fresh layout or
 * scan results into live items. EffectiveAccess walks the weak parent links upward. MergeFrom and
 * ReplaceChildren both end in InstallChildren, which marks each dropped child removed, so anyone
 * still holding it loses its rights at once. An item that can stand in for its fresh description
 * stays the same object: only its file facts are copied over, so ids and held references stay
 * valid.
 */
#include "web/share/FileItem.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/Guid.h"

namespace WebAccess {

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
  // An empty folder gives the bare name; a folder already ending in the separator is joined
  // without adding a second one, so "dir" and "dir" plus separator both give dir, separator, name.
  if (folder.empty() || folder.back() == Platform::kPathSeparator) return folder + name;
  return folder + Platform::kPathSeparator + name;
}

AccessRights FileItem::EffectiveAccess() const {
  // A removed item, or one whose work item the cache invalidated, has no rights, whatever its
  // parent grants.
  if (removed.load()) return Access::None;
  if (workItem && workItem->valid.load() == 0) return Access::None;
  const std::shared_ptr<FileItem> parentItem = parent.lock();
  // Recursion up the weak links: a parent already gone counts as granting nothing.
  const AccessRights inherited = parentItem ? parentItem->EffectiveAccess() : Access::None;
  // An attached item under a parent that grants neither Read nor Write gets nothing, whatever its
  // own rights say. A removed folder thus also shuts every descendant still held by a request.
  if (attached && (inherited & (Access::Read | Access::Write)) == 0) return Access::None;
  // Items without a work item (the root) count as Read plus Write.
  const AccessRights own = workItem ? workItem->access.load() : (Access::Read | Access::Write);
  // Inherit takes the parent's rights whole; otherwise the item's own bits stand. For example,
  // parent Read with own Write gives Write, while parent Read with own Inherit gives Read.
  return (own & Access::Inherit) != 0 ? inherited : own;
}

bool FileItem::HasAccess(AccessRights mask) const {
  // Every bit of the mask must be granted; a mask of 0 is always granted.
  return (EffectiveAccess() & mask) == mask;
}

std::u16string FileItem::TargetPath() const {
  return JoinPath(targetFolder, targetName);
}

std::u16string FileItem::DisplayPath() const {
  return JoinPath(displayParentPath, displayName);
}

std::u16string FileItem::SharedRootPath() const {
  // A discovered entry's root is that of its nearest layout ancestor; an orphaned one gets an
  // empty root.
  if (discovered) {
    const std::shared_ptr<FileItem> parentItem = parent.lock();
    return parentItem ? parentItem->SharedRootPath() : std::u16string();
  }
  // A virtual item has no folder on disk, so it has no root; an empty root is refused by
  // ScanDirectory.
  if (isVirtual) return {};
  return TargetPath();
}

std::shared_ptr<FileItem> FileItem::FindDescendant(const Platform::Guid& itemId) const {
  // This item's own id is not checked, only those of its descendants.
  for (const auto& child : children) {
    if (child->id == itemId) return child;
    if (auto found = child->FindDescendant(itemId)) return found;
  }
  return nullptr;
}

std::shared_ptr<FileItem> FileItem::FindParentOf(const Platform::Guid& itemId) {
  for (const auto& child : children) {
    // Two passes, so that a direct child wins over a deeper item with the same id.
    if (child->id == itemId) return shared_from_this();
  }
  for (const auto& child : children) {
    if (auto found = child->FindParentOf(itemId)) return found;
  }
  return nullptr;
}

bool FileItem::CanStandInFor(const FileItem& fresh) const {
  // The work item is compared by pointer, so the same row payload is required, not an equal one.
  return workItem == fresh.workItem && targetName == fresh.targetName && targetFolder == fresh.targetFolder &&
         displayName == fresh.displayName && displayParentPath == fresh.displayParentPath &&
         isVirtual == fresh.isVirtual && IsDirectory() == fresh.IsDirectory();
}

void FileItem::MergeFrom(FileItem& fresh) {
  // The first child with each id, as a search from the front would find it.
  std::unordered_map<Platform::Guid, const std::shared_ptr<FileItem>*, Platform::GuidHash> live;
  live.reserve(children.size());
  // emplace keeps the first child on a duplicate id.
  for (const auto& child : children) live.emplace(child->id, &child);
  std::vector<std::shared_ptr<FileItem>> merged;
  merged.reserve(fresh.children.size());
  for (const auto& incoming : fresh.children) {
    const auto found = live.find(incoming->id);
    if (found != live.end() && (*found->second)->CanStandInFor(*incoming)) {
      FileItem& kept = **found->second;
      // Only virtual items recurse, because a real folder's children come from scans, not the
      // layout; its scanned children stay as they are.
      if (kept.isVirtual) kept.MergeFrom(*incoming);
      kept.TakeFileFacts(incoming->attributes, incoming->creationTime, incoming->lastAccessTime,
                         incoming->lastWriteTime, incoming->size);
      merged.push_back(*found->second);
    } else {
      // The fresh item is relinked from the staging tree to this live item before it is published.
      Adopt(*incoming);
      merged.push_back(incoming);
    }
  }
  InstallChildren(std::move(merged));
}

void FileItem::ReplaceChildren(std::vector<std::shared_ptr<FileItem>> newChildren) {
  for (const auto& child : newChildren) {
    // Kept items are already linked; only new ones are adopted.
    if (!child->attached) Adopt(*child);
  }
  InstallChildren(std::move(newChildren));
  // Set even when nothing changed, marking that the folder has been scanned at least once.
  childrenLoaded = true;
}

void FileItem::InstallChildren(std::vector<std::shared_ptr<FileItem>> newChildren) {
  // Vector equality compares the pointers element by element, so only an unchanged list of the
  // same objects returns early here.
  if (newChildren == children) return;  // the usual rescan: nobody left
  std::unordered_set<const FileItem*> kept;
  kept.reserve(newChildren.size());
  for (const auto& child : newChildren) kept.insert(child.get());
  for (const auto& former : children) {
    // Setting removed drops the rights of this item and, through the attached check in
    // EffectiveAccess, of everything below it.
    if (!kept.contains(former.get())) former->removed.exchange(true);
  }
  children = std::move(newChildren);
}

void FileItem::Adopt(FileItem& child) {
  child.parent = weak_from_this();
  child.attached = true;
}

void FileItem::TakeFileFacts(std::uint32_t newAttributes, Platform::FileTime creation, Platform::FileTime lastAccess,
                             Platform::FileTime lastWrite, std::uint64_t newSize) {
  attributes = newAttributes;
  creationTime = creation;
  lastAccessTime = lastAccess;
  lastWriteTime = lastWrite;
  size = newSize;
}

}  // namespace WebAccess
