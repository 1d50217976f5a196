#include "web/share/SharedPath.h"

#include <limits>
#include <optional>

namespace WebAccess {

std::u16string FinalPathOf(const Platform::File& handle) {
  return handle.FinalPath();
}

namespace {

// The final path and facts of a root, asked once for any number of items.
struct ResolvedRoot {
  std::u16string final;
  Platform::FileInformation information;
};

std::optional<ResolvedRoot> ResolveRoot(const Platform::File& root) {
  std::optional<Platform::File::PathAndInformation> facts = root.FinalPathAndInformation();
  if (!facts) return std::nullopt;
  ResolvedRoot resolved;
  resolved.final = WithoutTrailingSeparators(facts->path);
  if (resolved.final.empty()) return std::nullopt;
  resolved.information = facts->information;
  return resolved;
}

// A regular file opened for reading (folders and devices are refused by the open itself) whose
// size the signed counters of a transfer can hold.
std::optional<Platform::FileOpenResult> OpenReadable(std::u16string_view targetPath) {
  Platform::FileOpenResult opened = Platform::File::OpenForReading(targetPath);
  const auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!opened.file.IsValid() || opened.information.size > largest) return std::nullopt;
  return opened;
}

// The proof once the item's final path is known and the root resolved.
Containment Decide(const Platform::File& root, const ResolvedRoot& rootFacts, const Platform::File& item,
                   std::u16string_view itemFinal) {
  bool inside = false;
  if (rootFacts.information.IsDirectory()) {
    inside = itemFinal == rootFacts.final || LiesBelow(rootFacts.final, itemFinal);
  } else {
    const auto itemInfo = item.Information();
    inside = itemInfo && itemInfo->identity == rootFacts.information.identity;
  }
  // A path below the root may still cross into another file system mounted there since.
  if (inside && !root.SharesMountWith(item)) inside = false;
  return inside ? Containment::Inside : Containment::Outside;
}

// Opens the file and proves it lies inside the resolved root; the root handle stays the caller's.
std::shared_ptr<SharedReadFile> OpenInside(const Platform::File& root, const ResolvedRoot& rootFacts,
                                           std::u16string_view targetPath) {
  std::optional<Platform::FileOpenResult> opened = OpenReadable(targetPath);
  if (!opened) return nullptr;
  auto shared = std::make_shared<SharedReadFile>();
  shared->file = std::move(opened->file);
  shared->size = static_cast<std::int64_t>(opened->information.size);
  const std::u16string itemFinal(WithoutTrailingSeparators(FinalPathOf(shared->file)));
  if (itemFinal.empty() || Decide(root, rootFacts, shared->file, itemFinal) != Containment::Inside) return nullptr;
  return shared;
}

}  // namespace

ContainmentProof ProveInsideRoot(const Platform::File& root, const Platform::File& item) {
  ContainmentProof proof;
  proof.itemFinal = WithoutTrailingSeparators(FinalPathOf(item));
  if (proof.itemFinal.empty()) {
    proof.outcome = Containment::ItemUnresolved;
    return proof;
  }
  const std::optional<ResolvedRoot> rootFacts = ResolveRoot(root);
  if (!rootFacts) {
    proof.rootFinal = WithoutTrailingSeparators(FinalPathOf(root));
    proof.outcome = Containment::RootUnresolved;
    return proof;
  }
  proof.rootFinal = rootFacts->final;
  proof.outcome = Decide(root, *rootFacts, item, proof.itemFinal);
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
  Platform::File root = Platform::File::OpenForAttributes(rootPath).file;
  if (!root.IsValid()) return nullptr;
  const std::optional<ResolvedRoot> rootFacts = ResolveRoot(root);
  if (!rootFacts) return nullptr;
  std::shared_ptr<SharedReadFile> shared = OpenInside(root, *rootFacts, targetPath);
  if (shared) shared->root = std::move(root);
  return shared;
}

std::shared_ptr<const SharedRootOpener> SharedRootOpener::Open(std::u16string_view rootPath) {
  if (rootPath.empty()) return nullptr;
  auto opener = std::make_shared<SharedRootOpener>();
  opener->root_ = Platform::File::OpenForAttributes(rootPath).file;
  if (!opener->root_.IsValid()) return nullptr;
  const std::optional<ResolvedRoot> rootFacts = ResolveRoot(opener->root_);
  if (!rootFacts) return nullptr;
  opener->rootPath_ = rootPath;
  opener->rootFinal_ = rootFacts->final;
  opener->rootInformation_ = rootFacts->information;
  return opener;
}

std::shared_ptr<SharedReadFile> SharedRootOpener::OpenFile(std::u16string_view targetPath) const {
  if (targetPath.empty()) return nullptr;
  return OpenInside(root_, ResolvedRoot{rootFinal_, rootInformation_}, targetPath);
}

std::optional<std::uint64_t> SharedRootOpener::SizeIfReadable(std::u16string_view targetPath) const {
  if (targetPath.empty()) return std::nullopt;
  const std::optional<Platform::FileOpenResult> opened = OpenReadable(targetPath);
  if (!opened || !root_.SharesMountWith(opened->file)) return std::nullopt;
  return opened->information.size;
}

}  // namespace WebAccess
