#include "web/share/DirectoryScanner.h"

#include "web/share/SharedPath.h"

namespace WebAccess {
namespace {

bool IsListable(const Platform::DirectoryEntry& entry) {
  if ((entry.data.attributes & Platform::FileAttribute::ReparsePoint) != 0) return false;
  return !entry.name.starts_with(kUploadTempPrefix);
}

// The folder to read, proved to lie inside its root; the error to answer with otherwise.
Platform::FileOpenResult OpenContainedFolder(const std::u16string& folderPath, const std::u16string& rootPath) {
  if (rootPath.empty()) return {Platform::File(), Platform::Win32Error::PathNotFound};
  const Platform::FullPathResult folderFull = Platform::FullPathOf(folderPath);
  if (folderFull.error != 0) return {Platform::File(), folderFull.error};
  const Platform::FullPathResult rootFull = Platform::FullPathOf(rootPath);
  if (rootFull.error != 0) return {Platform::File(), rootFull.error};

  Platform::FileOpenResult root = Platform::File::OpenForAttributes(rootFull.path);
  if (!root.file.IsValid()) return root;
  // The root is whatever its layout path leads to, as for downloads; a folder below it must
  // still be the folder that was listed, not a link put in its place since.
  const auto finalLink = folderFull.path == rootFull.path ? Platform::FinalLink::Follow : Platform::FinalLink::Refuse;
  Platform::FileOpenResult folder = Platform::File::OpenFolder(folderFull.path, finalLink);
  if (folder.error == Platform::Win32Error::StoppedOnLink)
    return {Platform::File(), Platform::Win32Error::FileNotFound};
  if (!folder.file.IsValid()) return folder;
  if (ProveInsideRoot(root.file, folder.file).outcome != Containment::Inside) {
    return {Platform::File(), Platform::Win32Error::PathNotFound};
  }
  return folder;
}

}  // namespace

ScanResult ScanDirectory(const std::u16string& folderPath, const std::u16string& rootPath) {
  const Platform::FileOpenResult folder = OpenContainedFolder(folderPath, rootPath);
  if (!folder.file.IsValid()) return {folder.error, {}};

  Platform::DirectoryContents contents = Platform::EnumerateDirectory(folder.file);
  ScanResult result;
  result.error = contents.error;
  result.entries.reserve(contents.entries.size());
  for (auto& entry : contents.entries) {
    if (IsListable(entry)) result.entries.push_back(std::move(entry));
  }
  return result;
}

}  // namespace WebAccess
