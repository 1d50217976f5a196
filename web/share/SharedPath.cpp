#include "web/share/SharedPath.h"

#include <limits>

namespace WebAccess {
namespace {

constexpr std::u16string_view kLongPathPrefix = u"\\\\?\\";
constexpr std::u16string_view kLongUncPrefix = u"\\\\?\\UNC\\";
constexpr std::u16string_view kUncPrefix = u"\\\\";

// The root is a folder: the file must lie below it. The root is a single shared file: the
// file must be that very file, whatever name reached it.
// Both handles must still be reachable by a path, even when only their identity is compared.
bool IsContained(const SharedReadFile& shared, const Platform::FileInformation& rootInfo,
                 const Platform::FileInformation& fileInfo) {
  const std::u16string rootFinal = FinalPathOf(shared.root);
  const std::u16string fileFinal = FinalPathOf(shared.file);
  if (rootFinal.empty() || fileFinal.empty()) return false;
  if (!rootInfo.IsDirectory()) return rootInfo.identity == fileInfo.identity;
  return LiesBelow(WithoutTrailingSeparators(rootFinal), fileFinal);
}

}  // namespace

std::u16string FinalPathOf(const Platform::File& handle) {
  return handle.FinalPath();
}

std::u16string ToLongPath(std::u16string_view path) {
  if (path.starts_with(kLongPathPrefix)) return std::u16string(path);
  if (path.starts_with(kUncPrefix)) return std::u16string(kLongUncPrefix) + std::u16string(path.substr(2));
  if (path.size() >= 3 && path[1] == u':') return std::u16string(kLongPathPrefix) + std::u16string(path);
  return std::u16string(path);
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
  const auto rootInfo = shared->root.Information();
  if (!fileInfo || fileInfo->IsDirectory() || !rootInfo) return nullptr;
  if (!IsContained(*shared, *rootInfo, *fileInfo)) return nullptr;
  if (fileInfo->size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return nullptr;
  shared->size = static_cast<std::int64_t>(fileInfo->size);
  return shared;
}

}  // namespace WebAccess
