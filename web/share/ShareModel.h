// The in-memory tree of everything a browser may reach while sharing, built from the host's
// layout view and read by the web handlers.
//
// Threads: Refresh runs on the host's UI thread; it reads the view and the row cache without
// the model mutex and holds the mutex only for the merge. Lookups and listings run on the
// server's worker threads under the model mutex. Lock order: an item's scanLock, then the model
// mutex; the row cache mutex is never taken under the model mutex. Page requests only try the
// scanLock, so an event loop never waits for another request's scan; walks through a whole tree
// (a folder's zip) run on background threads and wait for it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdk/FileWorkspace.h"
#include "web/share/DirectoryScanner.h"
#include "web/share/FileItem.h"
#include "web/share/FileWorkItem.h"

namespace WebAccess {

struct ResolvedFile {
  std::u16string targetPath;
  std::u16string displayName;
  std::u16string rootPath;
  bool found = false;
};

struct ListingEntry {
  Platform::Guid id;
  std::u16string name;
  bool isFolder = false;
  bool isVirtual = false;
  std::uint64_t size = 0;
  Platform::FileTime lastWriteTime = 0;
};

struct FolderListing {
  std::u16string title;
  Platform::Guid parentId;
  bool hasParent = false;
  std::vector<ListingEntry> entries;
  bool writable = false;
  bool stale = false;
  bool refreshing = false;
};

enum class ListingResult { Ok = 0, NotFound = 1, AccessDenied = 2, Unavailable = 3 };

// From this many entries on, listing a folder takes milliseconds (a scan with one status query
// per entry, and a page to render).
inline constexpr std::size_t kManyEntries = 1000;

// A folder looked up for listing, with what its scan needs, all taken in one hold of the model
// mutex: a page request looks its folder up once, whether it is listed at once or later.
struct FolderToList {
  bool isRoot = false;
  Platform::Guid id;
  std::shared_ptr<FileItem> item;  // null: nothing listable has this identifier
  std::u16string folderPath;       // empty for a virtual folder
  std::u16string rootPath;
  // A real folder never listed yet, or one that held kManyEntries or more when last listed.
  bool mayTakeLong = false;
  // Reached through its parent's listing rather than by identifier: held, so it is checked
  // for being still listable instead of being looked up again.
  bool reachedFromParent = false;
};

// A child a folder page shows, with what a walk through the visible tree needs of it, copied
// under the model mutex.
struct VisibleChild {
  std::shared_ptr<FileItem> item;
  std::u16string name;  // as the page shows it
  bool isFolder = false;
  std::u16string targetPath;  // a file's target
  std::u16string rootPath;    // the shared root a file must lie in
  Platform::FileTime lastWriteTime = 0;
};

// Layout rows nested deeper than this are left out.
inline constexpr int kMaxLayoutDepth = 64;

class ShareModel {
 public:
  explicit ShareModel(std::shared_ptr<const IDirectoryScanner> scanner = nullptr);

  void Refresh(Quillmoor::SDK::IFileWorkspaceView* view, const DIDozIdadar_FileWorkItemCache* cache);

  // The caller holds Mutex().
  std::shared_ptr<FileItem> FindItem(const Platform::Guid& id) const;
  std::shared_ptr<FileItem> FindUploadFolder(std::string_view idText) const;
  ResolvedFile ResolveFile(std::string_view idText) const;
  ListingResult GetListing(std::string_view idText, FolderListing& listing) const;
  // GetListing in its two steps. The folder is looked up again after its scan, so one taken out
  // of the layout in between lists as NotFound.
  FolderToList FindFolderToList(std::string_view idText) const;
  ListingResult ListFolder(const FolderToList& folder, FolderListing& listing) const;

  // For walks through everything a page leads to, on background threads: a folder shown by
  // an earlier listing, and what its own page would show. A walk waits for a scan another
  // request is making instead of taking the entries from before it.
  FolderToList FolderToListOf(const VisibleChild& folder) const;
  ListingResult ListVisibleChildren(const FolderToList& folder, std::vector<VisibleChild>& children) const;

  std::mutex& Mutex() const { return mutex_; }
  const std::shared_ptr<FileItem>& Root() const { return root_; }

 private:
  ScanResult ScanFolder(const std::u16string& folderPath, const std::u16string& rootPath) const;
  enum class ScanTurn { TakeIfFree, WaitForIt };
  // Scans a real folder and merges the scan; returns with the model mutex held in modelLock
  // and the folder's scan lock, if taken, in scanGuard (to be released after the mutex).
  ListingResult BringChildrenUpToDate(const FolderToList& folder, ScanTurn turn,
                                      std::unique_lock<std::mutex>& scanGuard, std::unique_lock<std::mutex>& modelLock,
                                      FolderListing& listing) const;
  bool IsStillListable(const FolderToList& folder) const;
  std::shared_ptr<FileItem> LookUpListable(bool isRoot, const Platform::Guid& id) const;
  void MergeScan(FileItem& folder, ScanResult& scan) const;
  void FillParent(const FileItem& item, bool isRoot, FolderListing& listing) const;
  std::shared_ptr<FileItem> FindParent(const Platform::Guid& id) const;
  void ForgetLookups() const;

  mutable std::mutex mutex_;
  const std::shared_ptr<FileItem> root_;
  const std::shared_ptr<const IDirectoryScanner> scanner_;
  // What the depth-first searches for an identifier found, kept (under mutex_) until the tree
  // next changes shape: every request names an item, and a search walks the whole tree, all
  // discovered entries of every listed folder included. Misses are not kept, so unknown
  // identifiers cannot grow these.
  mutable std::unordered_map<Platform::Guid, std::shared_ptr<FileItem>, Platform::GuidHash> foundItems_;
  mutable std::unordered_map<Platform::Guid, std::shared_ptr<FileItem>, Platform::GuidHash> foundParents_;
};

}  // namespace WebAccess
