#include "web/share/DirectoryScanner.h"

namespace WebAccess {
namespace {

bool IsListable(const Platform::DirectoryEntry& entry) {
  if ((entry.data.attributes & Platform::FileAttribute::ReparsePoint) != 0) return false;
  return !entry.name.starts_with(kUploadTempPrefix);
}

}  // namespace

ScanResult ScanDirectory(const std::u16string& folderPath) {
  const Platform::FullPathResult full = Platform::FullPathOf(folderPath);
  if (full.error != 0) return {full.error, {}};

  Platform::DirectoryContents contents = Platform::EnumerateDirectory(full.path);
  ScanResult result;
  result.error = contents.error;
  result.entries.reserve(contents.entries.size());
  for (auto& entry : contents.entries) {
    if (IsListable(entry)) result.entries.push_back(std::move(entry));
  }
  return result;
}

}  // namespace WebAccess
