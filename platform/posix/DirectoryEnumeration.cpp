#include "platform/DirectoryEnumeration.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix/NativeName.h"
#include "platform/posix/StatMapping.h"

namespace Platform {
namespace {

// The names of one folder in the order the file system returned them, kept in one block.
class NameList {
 public:
  void Add(std::string_view name) {
    offsets_.push_back(text_.size());
    text_.append(name);
  }
  std::size_t Size() const { return offsets_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t end = i + 1 < offsets_.size() ? offsets_[i + 1] : text_.size();
    return std::string_view(text_).substr(offsets_[i], end - offsets_[i]);
  }

 private:
  std::string text_;
  std::vector<std::size_t> offsets_;
};

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { close(fd_); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

 private:
  int fd_;
};

// Every name in the folder but "." and "..", in the order the file system gives them; the error
// that stopped the reading, if one did.
std::uint32_t ReadNames(int folderFd, NameList& names) {
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const ssize_t got = getdents64(folderFd, buffer, sizeof buffer);
    if (got == 0) return Win32Error::Success;
    if (got < 0) {
      if (errno == EINTR) continue;
      return Win32ErrorFromErrno(errno);
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") names.Add(name);
      at += entry->d_reclen;
    }
  }
}

// Looking up each entry's attributes is most of what reading a large folder costs, and the
// lookups are independent: from this many entries on, a second thread helps. Both take blocks
// of entries in turn, so when the helper starts late or is held up (a busy machine), this
// thread takes over its share and the folder is read no slower than by one thread.
constexpr std::size_t kEntriesForTwoThreads = 1024;
constexpr std::size_t kEntriesPerBlock = 128;

// Attributes of names [first, last) into slots [first, last). An entry deleted since it was
// read from the folder is simply no longer there and leaves its slot empty.
void LookUpEntries(int folderFd, const NameList& names, std::size_t first, std::size_t last,
                   std::vector<std::optional<DirectoryEntry>>& slots) {
  std::string name;
  for (std::size_t i = first; i < last; ++i) {
    name.assign(names[i]);
    AttributeQuery query = Posix::StatEntry(folderFd, name.c_str(), name);
    if (query.data) slots[i] = DirectoryEntry{Posix::NameFromNative(name), *query.data};
  }
}

void LookUpAllEntries(int folderFd, const NameList& names, std::vector<std::optional<DirectoryEntry>>& slots) {
  const std::size_t count = names.Size();
  if (count < kEntriesForTwoThreads || std::thread::hardware_concurrency() < 2) {
    return LookUpEntries(folderFd, names, 0, count, slots);
  }
  std::atomic<std::size_t> nextBlock{0};
  const auto takeBlocks = [&] {
    for (std::size_t first; (first = nextBlock.fetch_add(kEntriesPerBlock)) < count;) {
      LookUpEntries(folderFd, names, first, std::min(first + kEntriesPerBlock, count), slots);
    }
  };
  std::thread helper;
  try {
    helper = std::thread(takeBlocks);
  } catch (const std::system_error&) {
    // No thread to be had: this one takes every block.
  }
  takeBlocks();
  if (helper.joinable()) helper.join();
}

}  // namespace

DirectoryContents EnumerateDirectory(const File& folder) {
  DirectoryContents contents;
  if (!folder.IsValid()) {
    contents.error = Win32Error::InvalidParameter;
    return contents;
  }
  // Read with getdents64 rather than a DIR stream: fdopendir costs three more system calls per
  // folder page, a tenth of what a small folder's page asks of the kernel. A folder opened for
  // reading is read from its first entry through its own handle; one opened for attributes
  // only (which cannot be read or sought) gets a reading position of its own.
  const int handle = static_cast<int>(folder.handle_);
  std::optional<UniqueFd> reopened;
  int fd = handle;
  if (lseek(handle, 0, SEEK_SET) != 0) {
    fd = openat(handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      contents.error = Win32ErrorFromErrno(errno);
      return contents;
    }
    reopened.emplace(fd);
  }
  NameList names;
  contents.error = ReadNames(fd, names);
  std::vector<std::optional<DirectoryEntry>> slots(names.Size());
  LookUpAllEntries(fd, names, slots);
  contents.entries.reserve(slots.size());
  for (auto& slot : slots) {
    if (slot) contents.entries.push_back(std::move(*slot));
  }
  return contents;
}

FullPathResult FullPathOf(std::u16string_view path) {
  constexpr std::size_t kMaxFullPath = 32768;
  if (!path.empty() && path.front() == kPathSeparator) {
    if (path.size() >= kMaxFullPath) return {{}, Win32Error::FilenameTooLong};
    return {std::u16string(path), Win32Error::Success};
  }
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return {{}, Win32ErrorFromErrno(errno)};
  std::u16string full = Posix::NameFromNative(buffer);
  if (full.empty() || full.back() != kPathSeparator) full.push_back(kPathSeparator);
  full.append(path);
  if (full.size() >= kMaxFullPath) return {{}, Win32Error::FilenameTooLong};
  return {full, Win32Error::Success};
}

}  // namespace Platform
