// Reads a real folder for a listing: the built-in scan and the interface a replacement scanner
// implements. Links and uploads in progress never show.
#pragma once

#include <string>
#include <vector>

#include "platform/DirectoryEnumeration.h"

namespace WebAccess {

struct ScanResult {
  std::uint32_t error = 0;                        // Win32 error number; 0 is success
  std::vector<Platform::DirectoryEntry> entries;  // in file-system order
};

class IDirectoryScanner {
 public:
  virtual ~IDirectoryScanner() = default;
  virtual std::u16string Name() const = 0;
  // Must not touch the share model; a failed enumeration reports its error.
  virtual ScanResult Scan(const std::u16string& folderPath) const = 0;
};

// Hidden temporary files of uploads in progress start with this.
inline constexpr std::u16string_view kUploadTempPrefix = u".qm-upload-";

ScanResult ScanDirectory(const std::u16string& folderPath);

}  // namespace WebAccess
