/*
 * Answers attribute queries for UTF-16 paths. QueryFileAttributes converts the path to native
 * bytes, rejects unusable ones, and passes it with its last component to StatEntry. StatEntry
 * reads the entry with statx without following links. AttributesFromStatx and FileTimeFromUnix
 * then turn the result into attribute bits and FILETIME-style times, and a failed call's errno
 * goes through Win32ErrorFromErrno.
 */
#include "platform/FileAttributes.h"

#include <cerrno>
#include <climits>

#include "platform/posix/NativeName.h"
#include "platform/posix/StatMapping.h"

namespace Platform {
namespace {

// FileTimeFromUnix counts 100-nanosecond ticks from this value.
constexpr FileTime kUnixEpochAsFileTime = 116444736000000000ull;

std::string_view LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

FileTime FromStatxTime(const struct statx_timestamp& t) {
  return FileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

}  // namespace

FileTime FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds) {
  // Example: 1 s and 500 ns give 10000005 ticks, and any part below 100 nanoseconds is dropped.
  const std::int64_t ticks = seconds * 10000000ll + nanoseconds / 100;
  // Times before tick zero clamp to 0 instead of wrapping the unsigned result.
  return ticks < -static_cast<std::int64_t>(kUnixEpochAsFileTime) ? 0 : kUnixEpochAsFileTime + ticks;
}

std::uint32_t Win32ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return Win32Error::FileNotFound;
    case ENOTDIR:
      return Win32Error::PathNotFound;
    case EACCES:
    case EPERM:
      return Win32Error::AccessDenied;
    case EEXIST:
      return Win32Error::FileExists;
    case ENAMETOOLONG:
      return Win32Error::FilenameTooLong;
    case ENOSPC:
      return Win32Error::DiskFull;
    case EINVAL:
      return Win32Error::InvalidParameter;
    case EISDIR:
      return Win32Error::AccessDenied;
    case ELOOP:
      return Win32Error::InvalidName;
    case ENOTEMPTY:
      return Win32Error::DirNotEmpty;
    case ECANCELED:
      return Win32Error::OperationAborted;
    // Any errno not listed above reports access denied.
    default:
      return Win32Error::AccessDenied;
  }
}

std::optional<std::string> NativePath(std::u16string_view path) {
  return Posix::NativeFromName(path);
}

bool NameFitsFileSystem(std::u16string_view name) {
  const auto native = NativePath(name);
  // NAME_MAX limits the encoded bytes, not the UTF-16 units.
  return native && native->size() <= NAME_MAX;
}

AttributeQuery QueryFileAttributes(std::u16string_view path) {
  const auto native = NativePath(path);
  // An embedded NUL would cut the path short at c_str(), so statx would read another entry.
  if (!native || native->empty() || native->find('\0') != std::string::npos) {
    return {std::nullopt, Win32Error::InvalidName};
  }
  return Posix::StatEntry(AT_FDCWD, native->c_str(), LastComponent(*native));
}

namespace Posix {

std::uint32_t AttributesFromStatx(const struct statx& st, bool linkLeadsToFolder, std::string_view fileName) {
  std::uint32_t attributes = 0;
  if (S_ISDIR(st.stx_mode)) attributes |= FileAttribute::Directory;
  if (S_ISLNK(st.stx_mode)) {
    attributes |= FileAttribute::ReparsePoint;
    if (linkLeadsToFolder) attributes |= FileAttribute::Directory;
  }
  if (IsMountRoot(st)) attributes |= FileAttribute::ReparsePoint;
  if ((st.stx_mode & S_IWUSR) == 0) attributes |= FileAttribute::ReadOnly;
  // ".x" is hidden, while "." and ".." are not.
  if (fileName.size() > 1 && fileName.front() == '.' && fileName != "..") attributes |= FileAttribute::Hidden;
  // An entry with no bit at all reports Normal, never 0.
  return attributes == 0 ? FileAttribute::Normal : attributes;
}

bool IsMountRoot(const struct statx& st) {
  // A bit counts only if stx_attributes_mask shows that the kernel reports it.
  return (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

bool IsMountRoot(int fd) {
  struct statx st {};
  return statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &st) == 0 && IsMountRoot(st);
}

AttributeQuery StatEntry(int dirFd, const char* path, std::string_view fileName) {
  struct statx st {};
  const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;
  if (statx(dirFd, path, AT_SYMLINK_NOFOLLOW, mask, &st) != 0) {
    return {std::nullopt, Win32ErrorFromErrno(errno)};
  }
  FileAttributeData data;
  bool linkLeadsToFolder = false;
  if (S_ISLNK(st.stx_mode)) {
    struct stat target {};
    // Flags 0 make fstatat follow the link, so a dangling target leaves linkLeadsToFolder false.
    linkLeadsToFolder = fstatat(dirFd, path, &target, 0) == 0 && S_ISDIR(target.st_mode);
  }
  data.attributes = AttributesFromStatx(st, linkLeadsToFolder, fileName);
  // Birth time is used only when the file system supplied it; otherwise the status-change time
  // stands in.
  data.creationTime = FromStatxTime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime);
  data.lastAccessTime = FromStatxTime(st.stx_atime);
  data.lastWriteTime = FromStatxTime(st.stx_mtime);
  // Folders, links and other non-regular entries report size 0.
  data.size = (S_ISREG(st.stx_mode)) ? st.stx_size : 0;
  return {data, Win32Error::Success};
}

}  // namespace Posix
}  // namespace Platform
