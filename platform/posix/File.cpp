#include "platform/File.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <utility>

#include "platform/posix/NativeName.h"
#include "platform/posix/RenameRace.h"
#include "platform/posix/StatMapping.h"

namespace Platform {
namespace {

// Room for the longest final path the system hands out: it names a descriptor's path only up to
// PATH_MAX bytes with the terminating NUL, and fails for longer ones. (A larger buffer would be
// zeroed for nothing, twice for each folder page, which also flushes the processor's caches.)
constexpr std::size_t kMaxFinalPathBytes = PATH_MAX;
// An upload in progress is the owner's alone; a finished one is readable by all.
// Twice the usual read-ahead window of 128 KiB.
constexpr off_t kSequentialHintBytes = 256 * 1024;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPublishedFileMode = 0644;
constexpr mode_t kPublishedReadOnlyMode = 0444;

std::uint32_t LastError() {
  return Win32ErrorFromErrno(errno);
}

std::function<void()>& RenameRaceStep() {
  static std::function<void()> step;
  return step;
}

int Descriptor(File::NativeHandle handle) {
  return static_cast<int>(handle);
}

// A path the kernel can take: valid UTF-16 without NUL characters.
std::optional<std::string> KernelPath(std::u16string_view path) {
  auto native = NativePath(path);
  if (!native || native->empty() || native->find('\0') != std::string::npos) return std::nullopt;
  return native;
}

// A single name inside a folder: no separator, no NUL, not "." or "..".
std::optional<std::string> EntryName(std::u16string_view name) {
  auto native = KernelPath(name);
  if (!native || native->find('/') != std::string::npos || *native == "." || *native == "..") return std::nullopt;
  return native;
}

int OpenRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FileInformation InformationFrom(const struct stat& st) {
  FileInformation info;
  info.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (S_ISDIR(st.st_mode)) info.attributes |= FileAttribute::Directory;
  if ((st.st_mode & S_IWUSR) == 0) info.attributes |= FileAttribute::ReadOnly;
  if (info.attributes == 0) info.attributes = FileAttribute::Normal;
  info.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
  return info;
}

// The same facts from statx, as fstat would have told them.
FileInformation InformationFrom(const struct statx& facts) {
  struct stat st {};
  st.st_dev = makedev(facts.stx_dev_major, facts.stx_dev_minor);
  st.st_ino = facts.stx_ino;
  st.st_mode = facts.stx_mode;
  st.st_size = static_cast<off_t>(facts.stx_size);
  st.st_mtim.tv_sec = facts.stx_mtime.tv_sec;
  st.st_mtim.tv_nsec = facts.stx_mtime.tv_nsec;
  return InformationFrom(st);
}

// The mount the descriptor lies on: from statx, or on kernels before 5.8 from its fdinfo.
std::optional<std::uint64_t> MountIdOf(int descriptor) {
  struct statx facts {};
  if (statx(descriptor, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &facts) == 0 &&
      (facts.stx_mask & STATX_MNT_ID) != 0)
    return facts.stx_mnt_id;
  char path[48];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", descriptor);
  std::FILE* info = std::fopen(path, "re");
  if (info == nullptr) return std::nullopt;
  std::optional<std::uint64_t> id;
  char line[128];
  unsigned long long value = 0;
  while (!id && std::fgets(line, sizeof line, info) != nullptr) {
    if (std::sscanf(line, "mnt_id: %llu", &value) == 1) id = value;
  }
  std::fclose(info);
  return id;
}

// Success when `entry` in the folder is the open file `descriptor` (the entry itself, links not
// followed); FileNotFound when the name is gone or carries another file.
std::uint32_t CheckNamesFile(int folder, const std::string& entry, int descriptor) {
  struct stat mine {};
  struct stat named {};
  if (fstat(descriptor, &mine) != 0) return LastError();
  if (fstatat(folder, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  if (mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) return Win32Error::FileNotFound;
  return Win32Error::Success;
}

// Removes `entry` from the folder only while it names the open file. No call removes a name
// only if it leads to a given file, so a file that another program puts under the name in the
// instant between the check and the removal loses that name: only a program meddling with this
// very name can be hit so, and it never gets a file of its own published by it.
std::uint32_t RemoveIfNamesFile(int folder, const std::string& entry, int descriptor) {
  if (const std::uint32_t error = CheckNamesFile(folder, entry, descriptor); error != Win32Error::Success) return error;
  if (unlinkat(folder, entry.c_str(), 0) != 0) return LastError();
  return Win32Error::Success;
}

// Gives the open file itself the name `entry` in the folder, replacing nothing. It goes through
// the descriptor's own entry in /proc, so the new name leads to this file whatever has become of
// its other names; a file without any name left cannot be linked again (ENOENT). The errno
// value of the failure, or 0.
int LinkOpenFile(int descriptor, int folder, const std::string& entry) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", descriptor);
  return linkat(AT_FDCWD, self, folder, entry.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// How a file system without hard links (FAT, some network shares) refuses one.
bool MeansNoHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

std::uint32_t RenameEntryNoReplace(int folder, const std::string& from, const std::string& to) {
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return Win32Error::Success;
  if (errno == EEXIST) return Win32Error::AlreadyExists;
  if (errno != EINVAL && errno != ENOSYS) return LastError();
  // File systems without an atomic no-replace rename (network shares among them): a hard
  // link is just as atomic about an existing name, and the old name is dropped afterwards.
  if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) {
    return errno == EEXIST ? Win32Error::AlreadyExists : LastError();
  }
  unlinkat(folder, from.c_str(), 0);
  return Win32Error::Success;
}

// Where the file system has no hard links only a rename by name is left: a file swapped in
// under the old name meanwhile is reported (FileNotFound) by checking the new name afterwards,
// though it then keeps that name.
std::uint32_t RenameByNameChecked(int folder, const std::string& from, const std::string& to, int descriptor) {
  if (const std::uint32_t error = RenameEntryNoReplace(folder, from, to); error != Win32Error::Success) return error;
  return CheckNamesFile(folder, to, descriptor);
}

}  // namespace

void Posix::SetRenameRaceStep(std::function<void()> step) {
  RenameRaceStep() = std::move(step);
}

void File::Close() {
  if (IsValid()) close(Descriptor(std::exchange(handle_, kNoHandle)));
  NoteMountId(0);
}

FileOpenResult File::OpenForAttributes(std::u16string_view path) {
  const auto native = KernelPath(path);
  if (!native) return {File(), Win32Error::InvalidName};
  const int fd = OpenRetrying(native->c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return {File(), LastError()};
  return {File(fd), Win32Error::Success};
}

// Opened for reading straight away, a folder needs no reopening to be listed, and the open
// itself proves it a folder and (with O_NOFOLLOW) not a link. Whatever that open refuses is
// opened again for attributes only, to tell the caller why, or to hand over a folder that may be
// searched but not read, as before.
FileOpenResult File::OpenFolder(std::u16string_view path, FinalLink finalLink) {
  const auto native = KernelPath(path);
  if (!native) return {File(), Win32Error::InvalidName};
  const bool refuseLink = finalLink == FinalLink::Refuse;
  const int noFollow = refuseLink ? O_NOFOLLOW : 0;
  if (File readable(OpenRetrying(native->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow)); readable.IsValid()) {
    if (refuseLink && Posix::IsMountRoot(Descriptor(readable.handle_))) return {File(), Win32Error::StoppedOnLink};
    return {std::move(readable), Win32Error::Success};
  }
  File folder(OpenRetrying(native->c_str(), O_PATH | O_CLOEXEC | noFollow));
  if (!folder.IsValid()) return {File(), LastError()};
  struct stat st {};
  if (fstat(Descriptor(folder.handle_), &st) != 0) return {File(), LastError()};
  if (S_ISLNK(st.st_mode)) return {File(), Win32Error::StoppedOnLink};
  // A mount point leads elsewhere just as a link does.
  if (refuseLink && Posix::IsMountRoot(Descriptor(folder.handle_))) return {File(), Win32Error::StoppedOnLink};
  if (!S_ISDIR(st.st_mode)) return {File(), Win32Error::Directory};
  return {std::move(folder), Win32Error::Success};
}

FileOpenResult File::OpenForReading(std::u16string_view path) {
  const auto native = KernelPath(path);
  if (!native) return {File(), Win32Error::InvalidName};
  // Non-blocking first: opening a FIFO for reading would otherwise wait for a writer.
  File file(OpenRetrying(native->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsValid()) return {File(), LastError()};
  struct stat st {};
  if (fstat(Descriptor(file.handle_), &st) != 0) return {File(), LastError()};
  if (!S_ISREG(st.st_mode)) return {File(), Win32Error::AccessDenied};
  // Back to blocking reads. The other flags this call sets (append, direct I/O, no access time,
  // signals) were never asked for, so there is nothing of them to keep.
  if (fcntl(Descriptor(file.handle_), F_SETFL, O_RDONLY) != 0) return {File(), LastError()};
  // A file the kernel's default read-ahead already covers gains nothing from the hint.
  if (st.st_size > kSequentialHintBytes) posix_fadvise(Descriptor(file.handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
  return {std::move(file), Win32Error::Success, InformationFrom(st)};
}

std::optional<FileInformation> File::Information() const {
  struct stat st {};
  if (!IsValid() || fstat(Descriptor(handle_), &st) != 0) return std::nullopt;
  return InformationFrom(st);
}

bool File::SharesMountWith(const File& other) const {
  if (!IsValid() || !other.IsValid()) return false;
  const auto mountOf = [](const File& file) -> std::optional<std::uint64_t> {
    if (const std::uint64_t known = file.KnownMountId(); known != 0) return known;
    const std::optional<std::uint64_t> id = MountIdOf(Descriptor(file.handle_));
    if (id) file.NoteMountId(*id);
    return id;
  };
  const std::optional<std::uint64_t> mine = mountOf(*this);
  const std::optional<std::uint64_t> theirs = mountOf(other);
  if (mine && theirs) return *mine == *theirs;
  // Without mount ids, at least another file system is told apart.
  struct stat a {};
  struct stat b {};
  return fstat(Descriptor(handle_), &a) == 0 && fstat(Descriptor(other.handle_), &b) == 0 && a.st_dev == b.st_dev;
}

std::u16string File::FinalPath() const {
  std::optional<PathAndInformation> answer = FinalPathAndInformation();
  return answer ? std::move(answer->path) : std::u16string();
}

std::optional<File::PathAndInformation> File::FinalPathAndInformation() const {
  if (!IsValid()) return std::nullopt;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", Descriptor(handle_));
  std::string target(kMaxFinalPathBytes, '\0');
  const ssize_t length = readlink(link, target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  // Pipes, sockets and anonymous files answer with a pseudo name instead of a path.
  if (target.front() != '/') return std::nullopt;
  // A deleted file or folder keeps a path text with a " (deleted)" mark; it lies nowhere now.
  // Asked after the path, so a deletion in between is caught as well. The mount comes with
  // the answer, for SharesMountWith.
  struct statx facts {};
  if (statx(Descriptor(handle_), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &facts) != 0 ||
      (facts.stx_mask & STATX_NLINK) == 0 || facts.stx_nlink == 0)
    return std::nullopt;
  if ((facts.stx_mask & STATX_MNT_ID) != 0) NoteMountId(facts.stx_mnt_id);
  return PathAndInformation{Posix::NameFromNative(target), InformationFrom(facts)};
}

std::optional<std::size_t> File::Read(char* buffer, std::size_t capacity) const {
  if (!IsValid()) return std::nullopt;
  ssize_t got;
  do {
    got = read(Descriptor(handle_), buffer, capacity);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::nullopt;
  return static_cast<std::size_t>(got);
}

namespace {

// Unlike send, sendfile takes no MSG_NOSIGNAL: writing to a connection the peer has reset
// raises SIGPIPE, whose default ends the whole process, the host's included. The threads that
// call this are the server's own event loops, so each blocks the signal for itself once; one
// raised there stays pending and harmless, and the call fails with EPIPE instead.
void KeepSigPipeFromThisThread() {
  thread_local const bool blocked = [] {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    return pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0;
  }();
  (void)blocked;
}

}  // namespace

SocketSend File::SendToSocket(std::intptr_t socket, std::uint64_t offset, std::size_t count) const {
  if (!IsValid()) return {SocketSend::Outcome::Failed, 0, EBADF};
  KeepSigPipeFromThisThread();
  auto position = static_cast<off_t>(offset);
  ssize_t sent;
  do {
    sent = sendfile(static_cast<int>(socket), Descriptor(handle_), &position, count);
  } while (sent < 0 && errno == EINTR);
  if (sent > 0) return {SocketSend::Outcome::Sent, static_cast<std::size_t>(sent), 0};
  if (sent == 0) return {count == 0 ? SocketSend::Outcome::Sent : SocketSend::Outcome::EndOfFile, 0, 0};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {SocketSend::Outcome::WouldBlock, 0, 0};
  return {SocketSend::Outcome::Failed, 0, errno};
}

FileOpenResult File::CreateNewFile(std::u16string_view name) const {
  const auto entry = EntryName(name);
  if (!entry) return {File(), Win32Error::InvalidName};
  if (!IsValid()) return {File(), Win32Error::InvalidParameter};
  int fd;
  do {
    fd = openat(Descriptor(handle_), entry->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                kPrivateFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {File(), LastError()};
  return {File(fd), Win32Error::Success};
}

bool File::HasEntry(std::u16string_view name) const {
  const auto entry = EntryName(name);
  struct stat st {};
  return entry && IsValid() && fstatat(Descriptor(handle_), entry->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::uint32_t File::RenameNoReplace(const File& folder, std::u16string_view fromName,
                                    std::u16string_view toName) const {
  const auto from = EntryName(fromName);
  const auto to = EntryName(toName);
  if (!from || !to) return Win32Error::InvalidName;
  if (!IsValid() || !folder.IsValid()) return Win32Error::InvalidParameter;
  const int at = Descriptor(folder.handle_);
  const int self = Descriptor(handle_);
  // Whoever may write in the folder may also rename entries in it. An old name that no longer
  // leads here means the file was moved by someone else: refused. A swap after this check
  // cannot publish anything but this file, which gets its new name by descriptor, not by name.
  if (const std::uint32_t error = CheckNamesFile(at, *from, self); error != Win32Error::Success) return error;
  if (RenameRaceStep()) RenameRaceStep()();
  const int linkError = LinkOpenFile(self, at, *to);
  if (linkError == EEXIST) return Win32Error::AlreadyExists;
  if (MeansNoHardLinks(linkError)) return RenameByNameChecked(at, *from, *to, self);
  if (linkError != 0) return Win32ErrorFromErrno(linkError);
  // The file has its new name whatever happens to the old one now; a name that another program
  // swapped in meanwhile is theirs and stays.
  RemoveIfNamesFile(at, *from, self);
  return Win32Error::Success;
}

std::uint32_t File::DeleteIfNamedIn(const File& folder, std::u16string_view name) const {
  const auto entry = EntryName(name);
  if (!entry) return Win32Error::InvalidName;
  if (!IsValid() || !folder.IsValid()) return Win32Error::InvalidParameter;
  return RemoveIfNamesFile(Descriptor(folder.handle_), *entry, Descriptor(handle_));
}

std::uint32_t File::WriteAll(std::string_view data) const {
  if (!IsValid()) return Win32Error::InvalidParameter;
  while (!data.empty()) {
    const ssize_t written = write(Descriptor(handle_), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (written == 0) return Win32Error::WriteFault;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return Win32Error::Success;
}

std::uint32_t File::Flush() const {
  if (!IsValid()) return Win32Error::InvalidParameter;
  if (fsync(Descriptor(handle_)) == 0) return Win32Error::Success;
  if (errno != EBADF) return LastError();
  // A folder opened for attributes only cannot be synced itself; a readable view of it can.
  const int folder = openat(Descriptor(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return LastError();
  const std::uint32_t result = fsync(folder) == 0 ? Win32Error::Success : LastError();
  close(folder);
  return result;
}

void File::StartWriteback(std::uint64_t offset, std::uint64_t length) const {
  if (!IsValid() || length == 0) return;
  sync_file_range(Descriptor(handle_), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

std::uint32_t File::SetAttributes(std::uint32_t attributes) const {
  if (!IsValid()) return Win32Error::InvalidParameter;
  const mode_t mode = (attributes & FileAttribute::ReadOnly) != 0 ? kPublishedReadOnlyMode : kPublishedFileMode;
  return fchmod(Descriptor(handle_), mode) == 0 ? Win32Error::Success : LastError();
}

}  // namespace Platform
