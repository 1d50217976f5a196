// One node of the shared tree: the root, a virtual folder, a reference to a real folder or
// file from the layout, or an entry discovered by scanning a shared folder.
//
// Ownership and threads: items are owned through shared references (the parent's `children`,
// and any request that holds one); parent links are weak. The tree shape (`children`, and the
// plain fields of items in the tree) changes only under the share model's mutex. `removed`
// and the work item's `valid` and `access` are atomics, so EffectiveAccess may be asked on a
// held item without any lock. `parent` and `attached` are written before an item is published
// into the live tree and never afterwards.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileAttributes.h"
#include "platform/Guid.h"
#include "web/share/AccessRights.h"
#include "web/share/FileWorkItem.h"

namespace WebAccess {

class FileItem : public std::enable_shared_from_this<FileItem> {
 public:
  virtual ~FileItem() = default;

  Platform::Guid id;
  std::weak_ptr<FileItem> parent;
  bool attached = false;
  std::atomic<bool> removed{false};
  std::mutex scanLock;
  bool childrenLoaded = false;
  bool discovered = false;
  bool isVirtual = false;
  std::u16string displayName;
  std::u16string displayParentPath;
  std::u16string targetName;
  std::u16string targetFolder;
  std::uint32_t attributes = 0;
  Platform::FileTime creationTime = 0;
  Platform::FileTime lastAccessTime = 0;
  Platform::FileTime lastWriteTime = 0;
  std::uint64_t size = 0;
  std::shared_ptr<DIDozIdadar_FileWorkItem> workItem;
  std::vector<std::shared_ptr<FileItem>> children;

  bool IsDirectory() const { return (attributes & Platform::FileAttribute::Directory) != 0; }
  bool IsFolderLike() const { return isVirtual || IsDirectory(); }

  AccessRights EffectiveAccess() const;
  bool HasAccess(AccessRights mask) const;

  std::u16string TargetPath() const;
  std::u16string DisplayPath() const;
  std::u16string SharedRootPath() const;

  // Depth-first, parent before children, earlier siblings first.
  std::shared_ptr<FileItem> FindDescendant(const Platform::Guid& itemId) const;
  // The item whose direct child carries itemId; direct children are checked before subtrees.
  std::shared_ptr<FileItem> FindParentOf(const Platform::Guid& itemId);

  // Merges the staging tree's item at the same place into this live item (model mutex held).
  void MergeFrom(FileItem& fresh);
  // Installs a scan's children: former children left out are marked removed (model mutex held).
  void ReplaceChildren(std::vector<std::shared_ptr<FileItem>> newChildren);
  // Links a new child under this item: parent link and `attached`.
  void Adopt(FileItem& child);

  // Copies the file facts (attributes, times, size) of another description of the same target.
  void TakeFileFacts(std::uint32_t newAttributes, Platform::FileTime creation, Platform::FileTime lastAccess,
                     Platform::FileTime lastWrite, std::uint64_t newSize);

 private:
  bool CanStandInFor(const FileItem& fresh) const;
  // Replaces `children`, marking every former child that is not kept as removed.
  void InstallChildren(std::vector<std::shared_ptr<FileItem>> newChildren);
};

// Joins a folder and a name with the platform separator unless the folder already ends with one.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);

}  // namespace WebAccess
