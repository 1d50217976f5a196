#include "web/share/SharedPath.h"

#include <limits>

namespace WebAccess {

std::u16string FinalPathOf(const Platform::File& handle) {
  return handle.FinalPath();
}

ContainmentProof ProveInsideRoot(const Platform::File& root, const Platform::File& item) {
  ContainmentProof proof;
  proof.itemFinal = WithoutTrailingSeparators(FinalPathOf(item));
  if (proof.itemFinal.empty()) {
    proof.outcome = Containment::ItemUnresolved;
    return proof;
  }
  proof.rootFinal = WithoutTrailingSeparators(FinalPathOf(root));
  const auto rootInfo = root.Information();
  if (proof.rootFinal.empty() || !rootInfo) {
    proof.outcome = Containment::RootUnresolved;
    return proof;
  }
  bool inside = false;
  if (rootInfo->IsDirectory()) {
    inside = proof.itemFinal == proof.rootFinal || LiesBelow(proof.rootFinal, proof.itemFinal);
  } else {
    const auto itemInfo = item.Information();
    inside = itemInfo && itemInfo->identity == rootInfo->identity;
  }
  // A path below the root may still cross into another file system mounted there since.
  if (inside && !root.SharesMountWith(item)) inside = false;
  proof.outcome = inside ? Containment::Inside : Containment::Outside;
  return proof;
}

std::u16string_view WithoutTrailingSeparators(std::u16string_view path) {
  while (path.size() > 1 && path.back() == Platform::kPathSeparator) path.remove_suffix(1);
  return path;
}

bool LiesBelow(std::u16string_view root, std::u16string_view path) {
  if (root.empty() || path.size() <= root.size() || !path.starts_with(root)) return false;
  // Only the file-system root ends in a separator of its own.
  return root.back() == Platform::kPathSeparator || path[root.size()] == Platform::kPathSeparator;
}

std::shared_ptr<SharedReadFile> OpenSharedFile(std::u16string_view targetPath, std::u16string_view rootPath) {
  if (targetPath.empty() || rootPath.empty()) return nullptr;
  auto shared = std::make_shared<SharedReadFile>();
  shared->root = Platform::File::OpenForAttributes(rootPath).file;
  if (!shared->root.IsValid()) return nullptr;
  shared->file = Platform::File::OpenForReading(targetPath).file;
  if (!shared->file.IsValid()) return nullptr;

  const auto fileInfo = shared->file.Information();
  if (!fileInfo || fileInfo->IsDirectory()) return nullptr;
  if (ProveInsideRoot(shared->root, shared->file).outcome != Containment::Inside) return nullptr;
  if (fileInfo->size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return nullptr;
  shared->size = static_cast<std::int64_t>(fileInfo->size);
  return shared;
}

}  // namespace WebAccess
