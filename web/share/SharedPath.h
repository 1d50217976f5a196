// Opening shared files so that what is read is proved to lie inside its shared root. The proof
// is made on the open handles, not on path texts, so links or renames that lead out of the
// share are refused even when they were made after the file was listed. Paths go to the
// platform's file calls as they are; on Windows those give every path its long-path form
// themselves (Platform::FullPathOf), so files beyond MAX_PATH open too.
//
// Threads: the functions hold no lock and may run on any thread at once. A SharedReadFile is
// read by one transfer at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/File.h"

namespace WebAccess {

struct SharedReadFile {
  Platform::File file;    // open for reading
  Platform::File root;    // the shared root, open for attributes; held as long as the file
  std::int64_t size = 0;  // taken when the file was opened
};

// Empty on any failure: a missing root or file, a folder, pipe or device, a file outside its
// root, or a failed query.
std::shared_ptr<SharedReadFile> OpenSharedFile(std::u16string_view targetPath, std::u16string_view rootPath);

// Opens many files of one shared root through the same proof as OpenSharedFile, with the root
// opened and resolved once rather than for every file: a zip of a folder opens every file in it.
// Files it opens leave their own root handle closed; the opener holds the root open instead,
// and must outlive their reading.
class SharedRootOpener {
 public:
  // Empty when the root cannot be opened or resolved.
  static std::shared_ptr<const SharedRootOpener> Open(std::u16string_view rootPath);

  const std::u16string& RootPath() const { return rootPath_; }
  // OpenSharedFile's answer for a file of this root.
  std::shared_ptr<SharedReadFile> OpenFile(std::u16string_view targetPath) const;
  // The size of a file of this root that opens for reading on the root's own file system, or
  // empty. For a walk that must know what it will send before sending it: the sending opens
  // the file again through OpenFile, whose proof of the final path is the one that counts.
  std::optional<std::uint64_t> SizeIfReadable(std::u16string_view targetPath) const;

 private:
  std::u16string rootPath_;
  Platform::File root_;
  std::u16string rootFinal_;
  Platform::FileInformation rootInformation_;
};

// The path the system reaches an open handle under; empty on failure.
std::u16string FinalPathOf(const Platform::File& handle);

enum class Containment {
  Inside,          // the item is the root, lies below it, or is the single shared file itself
  ItemUnresolved,  // the item's handle has no final path (deleted, not a file-system object)
  RootUnresolved,  // the root's handle has no final path or cannot be asked about
  Outside,
};

struct ContainmentProof {
  Containment outcome = Containment::Outside;
  // Final paths without trailing separators; filled as far as the proof got.
  std::u16string rootFinal;
  std::u16string itemFinal;
};

// The one proof that something opened lies inside its shared root, made on the open handles
// so that links, mounts or renames that lead out of the share fail however the path text
// reads. A folder root admits itself and everything below it; a single shared file admits
// only itself, whatever name reached it. Downloads, uploads and folder scans all prove with it.
ContainmentProof ProveInsideRoot(const Platform::File& root, const Platform::File& item);

// A final path without trailing separators; the file-system root stays as it is.
std::u16string_view WithoutTrailingSeparators(std::u16string_view path);

// True when `path` lies strictly below the folder `root` (both final paths): `root` is a
// proper prefix of `path` that ends at a separator.
bool LiesBelow(std::u16string_view root, std::u16string_view path);

}  // namespace WebAccess
