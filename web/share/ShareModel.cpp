/*
 * Keeps the live shared tree behind one mutex and answers item lookups and folder listings from
 * it. Refresh reads the host layout into a staging tree outside the lock, then merges it into the
 * live tree. A listing scans the real folder outside the model mutex, holding that folder's
 * scanLock, then takes the mutex, checks the folder is still listable and merges the scan. Found
 * items and parents are cached in foundItems_ and foundParents_, which every change of the tree's
 * shape clears; all lookups run with the mutex held.
 */
#include "web/share/ShareModel.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "web/share/ItemId.h"

namespace WebAccess {

using Quillmoor::SDK::IFileWorkspaceRow;
using Quillmoor::SDK::IFileWorkspaceView;
using Quillmoor::SDK::IPCollection;

namespace {

// Builds the staging tree from the host's layout, outside the model mutex.
class LayoutReader {
 public:
  LayoutReader(IFileWorkspaceView& view, const DIDozIdadar_FileWorkItemCache& cache) : view_(view), cache_(cache) {}

  void Visit(IPCollection* rows, FileItem& parent, int depth) {
    if (rows == nullptr) return;
    // Rows deeper than kMaxLayoutDepth are not read, but their collection is still released below,
    // as every collection passed in is.
    if (depth <= kMaxLayoutDepth) {
      for (std::size_t index = 0; index < rows->Count(); ++index) {
        IFileWorkspaceRow* row = rows->RowAt(index);
        if (row == nullptr) continue;
        std::shared_ptr<FileItem> item = MakeLayoutItem(*row);
        if (!item) continue;
        parent.Adopt(*item);
        parent.children.push_back(item);
        // Only virtual rows have layout children; real folders get theirs from scans.
        if (item->isVirtual) Visit(view_.ChildRows(row), *item, depth + 1);
      }
    }
    rows->Release();
  }

 private:
  std::shared_ptr<FileItem> MakeLayoutItem(IFileWorkspaceRow& row) const {
    const std::u16string targetFolder = row.TargetFolder();
    const std::u16string targetName = row.TargetName();
    std::shared_ptr<DIDozIdadar_FileWorkItem> workItem = cache_.Find(row.Payload());
    // A row whose payload has no cache entry is not shared.
    if (!workItem) return nullptr;

    auto item = std::make_shared<FileItem>();
    item->displayName = row.DisplayName();
    item->displayParentPath = row.DisplayParentPath();
    item->targetName = targetName;
    if (row.IsVirtual()) {
      item->isVirtual = true;
    } else {
      // The host's folder part carries its own separator, so the parts are joined as given.
      const Platform::AttributeQuery query = Platform::QueryFileAttributes(targetFolder + targetName);
      // A target that cannot be queried on disk leaves the row out.
      if (!query.data) return nullptr;
      item->targetFolder = targetFolder;
      // A real row with an empty folder part has no path and is treated as virtual.
      item->isVirtual = targetFolder.empty();
      item->TakeFileFacts(query.data->attributes, query.data->creationTime, query.data->lastAccessTime,
                          query.data->lastWriteTime, query.data->size);
    }
    // The id comes from the work item, so a row keeps its id across refreshes and MergeFrom can
    // match it.
    item->id = workItem->id;
    item->workItem = std::move(workItem);
    return item;
  }

  IFileWorkspaceView& view_;
  const DIDozIdadar_FileWorkItemCache& cache_;
};

bool CanList(const FileItem& item) {
  // Either Read or Write makes a folder listable.
  return (item.EffectiveAccess() & (Access::Read | Access::Write)) != 0;
}

bool IsShownInListing(const FileItem& child) {
  const AccessRights rights = child.EffectiveAccess();
  // Folders show with Read or Write; files need Read.
  if (child.IsFolderLike()) return (rights & (Access::Read | Access::Write)) != 0;
  return (rights & Access::Read) != 0;
}

// Where the entries of one scanned folder live, worked out once per scan rather than per entry.
struct ScannedFolderPaths {
  explicit ScannedFolderPaths(const FileItem& folder)
      : displayPath(folder.DisplayPath()), targetPath(folder.TargetPath()) {}
  std::u16string displayPath;
  std::u16string targetPath;
};

std::shared_ptr<FileItem> MakeDiscoveredItem(const ScannedFolderPaths& folder, const Platform::DirectoryEntry& entry) {
  auto item = std::make_shared<FileItem>();
  // A new id only for a new entry: MergeScan reuses matched items, so an entry's id lasts across
  // rescans while its name and kind stay the same.
  item->id = Platform::NewGuid();
  item->discovered = true;
  item->displayName = entry.name;
  item->targetName = entry.name;
  item->displayParentPath = folder.displayPath;
  item->targetFolder = folder.targetPath;
  item->isVirtual = item->targetFolder.empty();
  item->TakeFileFacts(entry.data.attributes, entry.data.creationTime, entry.data.lastAccessTime,
                      entry.data.lastWriteTime, entry.data.size);
  // Inherit makes a discovered entry's rights those of its folder.
  item->workItem = std::make_shared<DIDozIdadar_FileWorkItem>(Platform::NewGuid(), Access::Inherit);
  return item;
}

// The same name and the same kind (folder or file): the item stands for the entry.
bool DescribesSameEntry(const FileItem& child, const Platform::DirectoryEntry& entry) {
  const bool entryIsFolder = (entry.data.attributes & Platform::FileAttribute::Directory) != 0;
  // A name that changes kind, such as a file replaced by a folder, gets a new item and a new id.
  return child.targetName == entry.name && child.IsDirectory() == entryIsFolder;
}

void TakeFactsOf(FileItem& child, const Platform::DirectoryEntry& entry) {
  child.TakeFileFacts(entry.data.attributes, entry.data.creationTime, entry.data.lastAccessTime,
                      entry.data.lastWriteTime, entry.data.size);
}

ListingResult ResultOfFailedScan(std::uint32_t error) {
  // Denied access and missing paths have their own answers; every other error makes the folder
  // unavailable.
  switch (error) {
    case Platform::Win32Error::AccessDenied:
      return ListingResult::AccessDenied;
    case Platform::Win32Error::FileNotFound:
    case Platform::Win32Error::PathNotFound:
      return ListingResult::NotFound;
    default:
      return ListingResult::Unavailable;
  }
}

}  // namespace

ShareModel::ShareModel(std::shared_ptr<const IDirectoryScanner> scanner)
    : root_(std::make_shared<FileItem>()), scanner_(std::move(scanner)) {
  // The root is virtual and has no work item, so EffectiveAccess grants it Read plus Write.
  root_->isVirtual = true;
}

void ShareModel::Refresh(IFileWorkspaceView* view, const DIDozIdadar_FileWorkItemCache* cache) {
  auto staging = std::make_shared<FileItem>();
  staging->isVirtual = true;
  if (view != nullptr && cache != nullptr) {
    // Without a view or a cache, the staging tree stays empty, and the merge marks every live
    // top-level item removed.
    LayoutReader(*view, *cache).Visit(view->Rows(u""), *staging, 0);
  }
  std::lock_guard lock(mutex_);
  root_->MergeFrom(*staging);
  // Cleared after every refresh, even one that changed nothing.
  ForgetLookups();
}

std::shared_ptr<FileItem> ShareModel::FindItem(const Platform::Guid& id) const {
  // Called with the mutex held; the caches are not guarded on their own.
  if (const auto known = foundItems_.find(id); known != foundItems_.end()) return known->second;
  std::shared_ptr<FileItem> found = root_->FindDescendant(id);
  // Misses are not cached, so an unknown id searches the whole tree each time.
  if (found) foundItems_.emplace(id, found);
  return found;
}

// The first item, in the order of the root's children, that has a direct child with this
// identifier; nothing when none has.
std::shared_ptr<FileItem> ShareModel::FindParent(const Platform::Guid& id) const {
  if (const auto known = foundParents_.find(id); known != foundParents_.end()) return known->second;
  // The search starts at the top-level items, not the root, so the root is never returned as a
  // parent.
  for (const auto& topLevel : root_->children) {
    if (std::shared_ptr<FileItem> parent = topLevel->FindParentOf(id)) {
      foundParents_.emplace(id, parent);
      return parent;
    }
  }
  return nullptr;
}

void ShareModel::ForgetLookups() const {
  foundItems_.clear();
  foundParents_.clear();
}

std::shared_ptr<FileItem> ShareModel::FindUploadFolder(std::string_view idText) const {
  const Platform::Guid id = ItemIdFromText(idText);
  std::lock_guard lock(mutex_);
  std::shared_ptr<FileItem> item = FindItem(id);
  if (!item || item->isVirtual || !item->IsDirectory()) return nullptr;
  return item;
}

ResolvedFile ShareModel::ResolveFile(std::string_view idText) const {
  const Platform::Guid id = ItemIdFromText(idText);
  std::lock_guard lock(mutex_);
  const std::shared_ptr<FileItem> item = FindItem(id);
  ResolvedFile resolved;
  // Only a real file with Read resolves; anything else leaves found false.
  if (item && !item->isVirtual && !item->IsDirectory() && item->HasAccess(Access::Read)) {
    resolved.targetPath = item->TargetPath();
    resolved.displayName = item->displayName;
    resolved.rootPath = item->SharedRootPath();
    resolved.found = true;
  }
  return resolved;
}

std::shared_ptr<FileItem> ShareModel::LookUpListable(bool isRoot, const Platform::Guid& id) const {
  std::shared_ptr<FileItem> item = isRoot ? root_ : FindItem(id);
  // The root passes the same rights and kind checks as any other item.
  if (!item || !CanList(*item) || !item->IsFolderLike()) return nullptr;
  return item;
}

ScanResult ShareModel::ScanFolder(const std::u16string& folderPath, const std::u16string& rootPath) const {
  // A replacement scanner, when one was given, takes the place of ScanDirectory.
  return scanner_ ? scanner_->Scan(folderPath, rootPath) : ScanDirectory(folderPath, rootPath);
}

void ShareModel::MergeScan(FileItem& folder, ScanResult& scan) const {
  const std::vector<std::shared_ptr<FileItem>>& children = folder.children;
  std::vector<std::shared_ptr<FileItem>> taken;
  taken.reserve(scan.entries.size());
  // A folder nobody changed lists its entries in the order of the last scan, so children are
  // matched by position up to the first difference; indexing a large folder's names by hash
  // cost more than the rest of the merge, and it runs under the model mutex.
  std::size_t next = 0;
  // Example: children a, b, c and scan a, x, c. Item a matches by position and the loop stops at
  // x. The map then holds b and c; x gets a new item, c is reused, and b is left out, so
  // ReplaceChildren marks it removed.
  for (; next < scan.entries.size() && next < children.size(); ++next) {
    if (!DescribesSameEntry(*children[next], scan.entries[next])) break;
    TakeFactsOf(*children[next], scan.entries[next]);
    taken.push_back(children[next]);
  }

  std::optional<ScannedFolderPaths> paths;
  std::unordered_map<std::u16string_view, std::shared_ptr<FileItem>> rest;
  rest.reserve(children.size() - std::min(next, children.size()));
  for (std::size_t i = next; i < children.size(); ++i) rest.emplace(children[i]->targetName, children[i]);
  for (; next < scan.entries.size(); ++next) {
    const Platform::DirectoryEntry& entry = scan.entries[next];
    const auto match = rest.find(entry.name);
    if (match != rest.end() && DescribesSameEntry(*match->second, entry)) {
      TakeFactsOf(*match->second, entry);
      taken.push_back(match->second);
      // Erasing the match means that a second entry with the same name gets a new item.
      rest.erase(match);  // a name appears once per folder; never hand one item out twice
    } else {
      // Paths are worked out only when the first new item is needed.
      if (!paths) paths.emplace(folder);
      taken.push_back(MakeDiscoveredItem(*paths, entry));
    }
  }
  // A rescan that finds the same entries in the same order leaves every lookup as it was.
  const bool sameChildren = taken == folder.children;
  folder.ReplaceChildren(std::move(taken));
  if (!sameChildren) ForgetLookups();
}

void ShareModel::FillParent(const FileItem& item, bool isRoot, FolderListing& listing) const {
  if (isRoot) return;
  for (const auto& topLevel : root_->children) {
    // Top-level items get no parent, since theirs would be the root.
    if (topLevel->id == item.id) return;  // the root is never offered as a parent
  }
  const std::shared_ptr<FileItem> parent = FindParent(item.id);
  if (parent && parent->attached) {
    listing.parentId = parent->id;
    listing.hasParent = true;
  }
}

FolderToList ShareModel::FindFolderToList(std::string_view idText) const {
  FolderToList folder;
  // An empty id means the root.
  folder.isRoot = idText.empty();
  if (!folder.isRoot) folder.id = ItemIdFromText(idText);
  std::lock_guard lock(mutex_);
  folder.item = LookUpListable(folder.isRoot, folder.id);
  // Virtual folders and refused items return without paths; mayTakeLong stays false.
  if (!folder.item || folder.item->isVirtual) return folder;
  folder.folderPath = folder.item->TargetPath();
  folder.rootPath = folder.item->SharedRootPath();
  // A never-scanned folder, or one with at least kManyEntries children, is flagged as possibly
  // slow.
  folder.mayTakeLong = !folder.item->childrenLoaded || folder.item->children.size() >= kManyEntries;
  return folder;
}

ListingResult ShareModel::GetListing(std::string_view idText, FolderListing& listing) const {
  return ListFolder(FindFolderToList(idText), listing);
}

ListingResult ShareModel::ListFolder(const FolderToList& folder, FolderListing& listing) const {
  // Reset first, so that a failure returns an empty listing.
  listing = FolderListing{};
  std::unique_lock<std::mutex> scanGuard;
  std::unique_lock<std::mutex> lock;
  // TakeIfFree: when another request is scanning this folder, this one answers from the last scan
  // marked stale, or as refreshing and Unavailable if none was ever loaded.
  const ListingResult result = BringChildrenUpToDate(folder, ScanTurn::TakeIfFree, scanGuard, lock, listing);
  if (result != ListingResult::Ok) return result;
  const std::shared_ptr<FileItem>& item = folder.item;

  // The model mutex is still held here, through lock, until the function returns.
  listing.title = folder.isRoot ? u"Root" : item->DisplayPath();
  FillParent(*item, folder.isRoot, listing);
  // Virtual folders are never writable.
  listing.writable = !item->isVirtual && item->HasAccess(Access::Write);
  listing.entries.reserve(item->children.size());
  for (const auto& child : item->children) {
    if (!IsShownInListing(*child)) continue;
    listing.entries.push_back(
        {child->id, child->displayName, child->IsFolderLike(), child->isVirtual, child->size, child->lastWriteTime});
  }
  return ListingResult::Ok;
}

ListingResult ShareModel::BringChildrenUpToDate(const FolderToList& folder, ScanTurn turn,
                                                std::unique_lock<std::mutex>& scanGuard,
                                                std::unique_lock<std::mutex>& modelLock, FolderListing& listing) const {
  const std::shared_ptr<FileItem>& item = folder.item;
  if (!item) return ListingResult::NotFound;

  std::optional<ScanResult> scan;
  if (!item->isVirtual) {
    // WaitForIt blocks until the folder's running scan ends and then scans again, so it never
    // answers from a stale scan.
    scanGuard = turn == ScanTurn::WaitForIt ? std::unique_lock(item->scanLock)
                                            : std::unique_lock(item->scanLock, std::try_to_lock);
    // The scan runs before the model mutex is taken; scanGuard stays held by the caller, so the
    // merge happens while this request still owns the scan.
    if (scanGuard.owns_lock()) scan = ScanFolder(folder.folderPath, folder.rootPath);
  }

  modelLock = std::unique_lock(mutex_);
  // Checked again under the mutex, as a refresh may have replaced or removed the item during the
  // scan.
  if (!IsStillListable(folder)) return ListingResult::NotFound;
  if (item->isVirtual) return ListingResult::Ok;
  // A failed scan leaves the children as they were.
  if (scan && scan->error != 0) return ResultOfFailedScan(scan->error);
  if (scan) {
    MergeScan(*item, *scan);
  } else if (!item->childrenLoaded) {
    listing.refreshing = true;
    return ListingResult::Unavailable;
  } else {
    listing.stale = true;
  }
  return ListingResult::Ok;
}

bool ShareModel::IsStillListable(const FolderToList& folder) const {
  // A held item taken out of the tree, or below one that was, has lost its rights.
  if (folder.reachedFromParent) return CanList(*folder.item) && folder.item->IsFolderLike();
  // Compared by pointer: an item since replaced under the same id counts as not found.
  return LookUpListable(folder.isRoot, folder.id) == folder.item;
}

FolderToList ShareModel::FolderToListOf(const VisibleChild& folder) const {
  FolderToList found;
  found.id = folder.item->id;
  found.reachedFromParent = true;
  std::lock_guard lock(mutex_);
  // Leaving item empty makes BringChildrenUpToDate answer NotFound.
  if (!CanList(*folder.item) || !folder.item->IsFolderLike()) return found;
  found.item = folder.item;
  if (found.item->isVirtual) return found;
  found.folderPath = found.item->TargetPath();
  found.rootPath = found.item->SharedRootPath();
  found.mayTakeLong = true;
  return found;
}

ListingResult ShareModel::ListVisibleChildren(const FolderToList& folder, std::vector<VisibleChild>& children) const {
  children.clear();
  FolderListing flags;
  std::unique_lock<std::mutex> scanGuard;
  std::unique_lock<std::mutex> lock;
  // Only the flags are ignored: WaitForIt never sets stale or refreshing.
  const ListingResult result = BringChildrenUpToDate(folder, ScanTurn::WaitForIt, scanGuard, lock, flags);
  if (result != ListingResult::Ok) return result;
  children.reserve(folder.item->children.size());
  for (const auto& child : folder.item->children) {
    if (!IsShownInListing(*child)) continue;
    VisibleChild& shown = children.emplace_back();
    shown.item = child;
    shown.name = child->displayName;
    shown.isFolder = child->IsFolderLike();
    shown.lastWriteTime = child->lastWriteTime;
    // Only files carry paths.
    if (!shown.isFolder) {
      shown.targetPath = child->TargetPath();
      shown.rootPath = child->SharedRootPath();
    }
  }
  return ListingResult::Ok;
}

}  // namespace WebAccess
