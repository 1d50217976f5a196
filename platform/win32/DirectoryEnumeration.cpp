#include "platform/DirectoryEnumeration.h"

#include <windows.h>

#include "platform/File.h"
#include "platform/win32/WideText.h"

namespace Platform {
namespace {

FileTime FromFileTime(const FILETIME& time) {
  return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

DirectoryEntry EntryFrom(const WIN32_FIND_DATAW& found) {
  DirectoryEntry entry;
  entry.name = Win32::FromWide(found.cFileName);
  entry.data.attributes = found.dwFileAttributes;
  entry.data.creationTime = FromFileTime(found.ftCreationTime);
  entry.data.lastAccessTime = FromFileTime(found.ftLastAccessTime);
  entry.data.lastWriteTime = FromFileTime(found.ftLastWriteTime);
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    entry.data.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  }
  return entry;
}

HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& found, DWORD flags) {
  return FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, flags);
}

}  // namespace

// Windows enumerates by path; the folder's own final path names it, and the open handle, held
// without delete sharing, keeps that path leading to the same folder.
DirectoryContents EnumerateDirectory(const File& folderHandle) {
  DirectoryContents contents;
  const std::u16string folder = folderHandle.FinalPath();
  if (folder.empty()) {
    contents.error = Win32Error::InvalidParameter;
    return contents;
  }
  std::wstring pattern = Win32::Wide(folder);
  if (pattern.back() != L'\\') pattern.push_back(L'\\');
  pattern.push_back(L'*');

  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirst(pattern, found, FIND_FIRST_EX_LARGE_FETCH);
  // Systems that do not know the large-fetch flag refuse it as a parameter.
  if (search == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    search = FindFirst(pattern, found, 0);
  }
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // No entry at all, not even "." (the root of an empty volume).
    if (error != ERROR_FILE_NOT_FOUND) contents.error = error;
    return contents;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    contents.entries.push_back(EntryFrom(found));
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) contents.error = error;
  FindClose(search);
  return contents;
}

FullPathResult FullPathOf(std::u16string_view path) {
  Win32::LongPathResult full = Win32::MakeLongPath(path);
  return {Win32::FromWide(full.path), full.error};
}

}  // namespace Platform
