/*
 * Reads a file, at most maxBytes of it, into a string. It returns nothing if the path cannot be
 * converted, the file cannot be opened or read, or it is not a regular file.
 */
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/FileAttributes.h"

namespace Platform {

std::optional<std::string> ReadWholeFile(const std::u16string& path, std::size_t maxBytes) {
  const auto native = NativePath(path);
  if (!native) return std::nullopt;
  // O_NONBLOCK keeps a FIFO from blocking the open, and such a file is then rejected as
  // non-regular.
  const int fd = open(native->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool sized = fstat(fd, &st) == 0;
  if (sized && !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  // Example: size 10 with maxBytes 4 reads 4 bytes. If fstat failed, up to maxBytes are read.
  const std::size_t wanted = sized ? std::min<std::size_t>(static_cast<std::size_t>(st.st_size), maxBytes) : maxBytes;
  std::string content(wanted, '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t got = read(fd, content.data() + filled, content.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    // A file that shrank ends the loop early, and resize keeps only the bytes read.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  close(fd);
  content.resize(filled);
  return content;
}

}  // namespace Platform
