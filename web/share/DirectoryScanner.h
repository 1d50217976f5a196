// Reads a real folder for a listing: the built-in scan and the interface a replacement scanner
// implements. Links, mount points and uploads in progress never show, and a folder is read
// only once it is proved to lie inside its shared root.
//
// Threads: scans run on the server's I/O worker threads, inside the listing request, so a slow
// or hanging disk stalls every connection of that worker until the scan returns (known limit).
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
  // Must not touch the share model; a failed enumeration reports its error. rootPath is the
  // shared root the folder must lie in, proved as ScanDirectory proves it.
  virtual ScanResult Scan(const std::u16string& folderPath, const std::u16string& rootPath) const = 0;
};

// Hidden temporary files of uploads in progress start with this.
inline constexpr std::u16string_view kUploadTempPrefix = u".qm-upload-";

// Opens the folder without following a link or mount point in its own place (unless it is the
// shared root itself, which is opened as downloads open it), proves the open folder lies
// inside rootPath and reads it through that handle. A folder that fails the proof, or that
// is now a link, answers as a missing folder does.
ScanResult ScanDirectory(const std::u16string& folderPath, const std::u16string& rootPath);

}  // namespace WebAccess
