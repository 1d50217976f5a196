/*
 * Looks up a path's attributes, its three timestamps and, for files, its size through
 * GetFileAttributesExW on the long-path form. It returns either that data or a Win32 error number.
 */
#include "platform/FileAttributes.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace Platform {
namespace {

// Joins the two 32-bit halves into one 64-bit count, with the high half shifted up 32 bits.
FileTime FromFileTime(const FILETIME& time) {
  return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

// GetFileAttributesExW reports a link or junction itself, with its reparse-point bit.
AttributeQuery QueryFileAttributes(std::u16string_view path) {
  if (!Win32::IsUsablePath(path)) return {std::nullopt, Win32Error::InvalidName};
  WIN32_FILE_ATTRIBUTE_DATA found{};
  if (!GetFileAttributesExW(Win32::LongPath(path).c_str(), GetFileExInfoStandard, &found)) {
    return {std::nullopt, GetLastError()};
  }
  FileAttributeData data;
  data.attributes = found.dwFileAttributes;
  data.creationTime = FromFileTime(found.ftCreationTime);
  data.lastAccessTime = FromFileTime(found.ftLastAccessTime);
  data.lastWriteTime = FromFileTime(found.ftLastWriteTime);
  // Directories get no size, so theirs stays at FileAttributeData's default.
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    data.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  }
  return {data, Win32Error::Success};
}

}  // namespace Platform
