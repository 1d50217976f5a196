// Reads one folder's entries without following links, in the order the file system returns
// them, with the attribute data of each entry. The folder is read through a handle opened with
// File::OpenFolder, so what is read is the folder that handle was proved to be.
#pragma once

#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/FileAttributes.h"

namespace Platform {

struct DirectoryEntry {
  std::u16string name;
  FileAttributeData data;
};

struct DirectoryContents {
  std::uint32_t error = Win32Error::Success;  // set when the folder cannot be read to the end
  std::vector<DirectoryEntry> entries;        // "." and ".." excluded
};

DirectoryContents EnumerateDirectory(const File& folder);

// The absolute form of a path (relative paths are taken from the current folder), on Windows in
// the long-path form ("\\?\C:\...", "\\?\UNC\server\...") that every file call there takes;
// empty with an error when it cannot be formed.
struct FullPathResult {
  std::u16string path;
  std::uint32_t error = Win32Error::Success;
};
FullPathResult FullPathOf(std::u16string_view path);

}  // namespace Platform
