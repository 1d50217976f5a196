/*
 * Lists a folder through its already open descriptor with the POSIX dirent calls, and forms
 * absolute paths from the working directory, reporting failures as Win32 error numbers.
 * EnumerateDirectory opens a fresh descriptor on "." relative to the File's descriptor, so the
 * File's own descriptor and its reading position are left untouched. Each entry is then examined
 * relative to that directory rather than by a path.
 */
#include "platform/DirectoryEnumeration.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "platform/detail/NativeName.h"
#include "platform/detail/StatMapping.h"

namespace Platform {
namespace {

// closedir also closes the descriptor that fdopendir took over.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

DirectoryContents EnumerateDirectory(const File& folder) {
  DirectoryContents contents;
  if (!folder.IsValid()) {
    contents.error = Win32Error::InvalidParameter;
    return contents;
  }
  // A reading position of its own, at the first entry, without asking the path again.
  const int fd = openat(folder.descriptor_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    contents.error = Win32ErrorFromErrno(errno);
    return contents;
  }
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    contents.error = Win32ErrorFromErrno(errno);
    // fdopendir failed, so the descriptor still belongs here and is closed by hand.
    close(fd);
    return contents;
  }
  for (;;) {
    // Cleared first, because readdir returns null both at the end and on error, and only errno
    // tells the two apart.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) contents.error = Win32ErrorFromErrno(errno);
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Examined by name relative to the open directory, so the lookup stays inside this folder.
    AttributeQuery query = Detail::StatEntry(dirfd(dir.get()), entry->d_name, name);
    // An entry deleted between readdir and stat is simply no longer there.
    if (!query.data) continue;
    contents.entries.push_back({Detail::NameFromNative(name), *query.data});
  }
  return contents;
}

// Absolute paths are returned unchanged; relative ones get the current folder prepended, so "a/b"
// in "/home/u" becomes "/home/u/a/b". Results of 32768 units or more fail with FilenameTooLong.
FullPathResult FullPathOf(std::u16string_view path) {
  constexpr std::size_t kMaxFullPath = 32768;
  if (!path.empty() && path.front() == kPathSeparator) {
    if (path.size() >= kMaxFullPath) return {{}, Win32Error::FilenameTooLong};
    return {std::u16string(path), Win32Error::Success};
  }
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return {{}, Win32ErrorFromErrno(errno)};
  std::u16string full = Detail::NameFromNative(buffer);
  // A separator is added only when the folder lacks one, so the root "/" stays "/".
  if (full.empty() || full.back() != kPathSeparator) full.push_back(kPathSeparator);
  full.append(path);
  if (full.size() >= kMaxFullPath) return {{}, Win32Error::FilenameTooLong};
  return {full, Win32Error::Success};
}

}  // namespace Platform
