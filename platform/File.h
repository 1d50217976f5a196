// Open files and folders as move-only handles, with the few operations the web side needs to
// read shared files and to write uploads safely: opening without following the caller's path
// text afterwards, asking where a handle really lies, exclusive creation inside an open
// folder and a move that never replaces anything. Failures are Win32 error numbers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileAttributes.h"

namespace Platform {

// Which file a handle refers to, whatever name reaches it (volume and file index).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileInformation {
  FileIdentity identity;
  std::uint32_t attributes = 0;  // Directory and ReadOnly are the bits this platform reports
  std::uint64_t size = 0;        // 0 for anything but a regular file
  FileTime lastWriteTime = 0;
  bool IsDirectory() const { return (attributes & FileAttribute::Directory) != 0; }
};

struct FileOpenResult;
struct DirectoryContents;

// What one attempt to hand file bytes to a socket did.
struct SocketSend {
  enum class Outcome {
    Sent,         // `bytes` (at least one) went to the socket
    WouldBlock,   // the socket takes nothing now
    EndOfFile,    // the file ends at the offset
    Failed,       // `systemError` says why
    Unsupported,  // this system has no such call: read and send instead
  };
  Outcome outcome = Outcome::Unsupported;
  std::size_t bytes = 0;
  int systemError = 0;  // errno, for Failed
};

// What opening a folder does when its own name turns out to be a link or a mount point.
enum class FinalLink {
  Follow,  // open what it leads to
  Refuse,  // fail with StoppedOnLink; the folder opened is always the one the name itself holds
};

class File {
 public:
  // What the system knows an open file by: a descriptor on POSIX, a HANDLE on Windows. Wide
  // enough for either, and both systems report a failed open as -1.
  using NativeHandle = std::intptr_t;
  static constexpr NativeHandle kNoHandle = -1;

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens a file or folder for asking about it only (no data access). A final link is followed.
  static FileOpenResult OpenForAttributes(std::u16string_view path);
  // Opens a folder for reading its entries (EnumerateDirectory) and for asking about it. A
  // file in its place fails with Directory; with FinalLink::Refuse a link or the root of a
  // mount in its place fails with StoppedOnLink. Links in earlier components are followed either
  // way; prove the final path where that matters.
  static FileOpenResult OpenFolder(std::u16string_view path, FinalLink finalLink);
  // Opens a regular file for sequential reading. Folders, pipes, sockets and devices are
  // refused (AccessDenied) without waiting on them.
  static FileOpenResult OpenForReading(std::u16string_view path);

  bool IsValid() const { return handle_ != kNoHandle; }
  void Close();

  std::optional<FileInformation> Information() const;
  // Whether both handles lie on the same mounted file system. On Linux a bind mount of a folder
  // of the same disk counts as another one (the mount id tells them apart), so a folder that
  // became a mount point after it was shared is not taken for part of the share. Windows has
  // no such mounts apart from the reparse points that opening refuses: any two open handles
  // pass there. False when either handle is closed.
  bool SharesMountWith(const File& other) const;

  // The absolute path under which the system reaches the open file now; empty when it has
  // none (deleted, not a file-system object) or the path cannot be told.
  std::u16string FinalPath() const;
  // FinalPath() and Information() together, the facts asked after the path; where the system
  // can, one question answers both. Nothing when either cannot be told.
  struct PathAndInformation {
    std::u16string path;
    FileInformation information;
  };
  std::optional<PathAndInformation> FinalPathAndInformation() const;

  // Reads up to `capacity` bytes from the current position: the count (0 at end of file), or
  // nothing on failure.
  std::optional<std::size_t> Read(char* buffer, std::size_t capacity) const;

  // Hands up to `count` bytes, starting at `offset`, from this file to a connected non-blocking
  // socket inside the kernel, so they never pass through this process's memory. The file
  // position does not move. Only where kSendsToSocket says so; elsewhere Unsupported.
  static constexpr bool kSendsToSocket =
#ifdef _WIN32
      false;
#else
      true;
#endif
  SocketSend SendToSocket(std::intptr_t socket, std::uint64_t offset, std::size_t count) const;

  // The operations below are for writable files and for folders opened with OpenForAttributes.

  // Creates `name` inside this folder, failing when anything of that name exists (links
  // included). The new file is open for writing and private to this user until SetAttributes
  // publishes it; on Windows nobody else may open, move or delete it while this handle is open.
  FileOpenResult CreateNewFile(std::u16string_view name) const;
  // Whether anything (a dangling link too) carries `name` inside this folder.
  bool HasEntry(std::u16string_view name) const;
  // Renames this file, which `folder` holds as `fromName`, to `toName` in the same folder. An
  // existing `toName` is never replaced: the rename then fails with AlreadyExists. It is this
  // very file that gets the name, whatever another program does to `fromName` meanwhile: on
  // Windows the rename goes through this handle and the new name is written through to the disk;
  // elsewhere the new name is linked to the open file itself and `fromName` is then removed only
  // while it still names this file. FileNotFound when `fromName` no longer named this file
  // before the rename, or the file has no name left. On a file system without hard links the
  // entry `fromName` is renamed by name, and a file swapped in meanwhile is reported as
  // FileNotFound, though it keeps `toName`.
  std::uint32_t RenameNoReplace(const File& folder, std::u16string_view fromName, std::u16string_view toName) const;
  // Removes `name` from `folder` only while that name still refers to this open file, so a
  // file put there by someone else in the meantime is left alone. On Windows the removal goes
  // through this handle; elsewhere the name is checked, then removed, and a file put under it in
  // the instant between the two would lose that name.
  std::uint32_t DeleteIfNamedIn(const File& folder, std::u16string_view name) const;

  // Writes every byte or fails; a failure may leave part of the data written.
  std::uint32_t WriteAll(std::string_view data) const;
  // Waits until the written data (for a folder: its entries) is on the disk.
  std::uint32_t Flush() const;
  // Asks the system to start writing the given written range to the disk now, without waiting
  // for it, so that a later Flush has little left to do. Only a hint: where the system offers no
  // such request it does nothing, and failures are left for Flush to report.
  void StartWriteback(std::uint64_t offset, std::uint64_t length) const;
  // Applies the attribute bits the platform can represent: without ReadOnly the file becomes
  // readable by everyone and writable by its owner, with it readable only. Hidden follows the
  // leading dot of the name here, and Temporary and Archive have no counterpart.
  std::uint32_t SetAttributes(std::uint32_t attributes) const;

 private:
  friend DirectoryContents EnumerateDirectory(const File& folder);

  explicit File(NativeHandle handle) : handle_(handle) {}
  // Where the system tells it per handle: the mount the handle lies on, once a call has
  // learnt it (0 until then). An open handle never moves to another mount, so the proof that
  // a file lies on its root's mount need not ask again.
  std::uint64_t KnownMountId() const noexcept {
    return knownMountId_.load(std::memory_order_relaxed);
  }
  void NoteMountId(std::uint64_t id) const noexcept {
    knownMountId_.store(id, std::memory_order_relaxed);
  }

  NativeHandle handle_ = kNoHandle;
  mutable std::atomic<std::uint64_t> knownMountId_{0};
};

struct FileOpenResult {
  File file;
  std::uint32_t error = Win32Error::Success;  // set when file is not valid
  // What OpenForReading learnt of the file it opened, so its caller need not ask again.
  FileInformation information = {};
};

}  // namespace Platform
