// Writes one upload so that it never leaves a half-written file under its final name, never
// replaces an existing file and never writes outside the shared folder, even when folders are
// moved or replaced by links while the upload runs. The data goes into a hidden temporary file
// created next to the target; the finished file is moved to its final name only when every
// declared byte has arrived. Every failure and the writer's destruction remove the temporary
// file.
//
// Threads: a writer belongs to one upload connection and is used only under its lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/File.h"

namespace WebAccess {

class UploadFileWriter {
 public:
  UploadFileWriter() = default;
  ~UploadFileWriter();
  UploadFileWriter(const UploadFileWriter&) = delete;
  UploadFileWriter& operator=(const UploadFileWriter&) = delete;

  // Proves folderPath lies inside rootPath (folderPath itself when rootPath is empty) and
  // creates the temporary file in it. fileName is a decoded, valid upload name. On failure
  // Error() tells why and the writer has been aborted; a writer serves one upload only.
  bool Open(std::u16string_view folderPath, std::u16string_view fileName, std::int64_t size,
            std::u16string_view rootPath);
  // Appends the bytes to the temporary file straight from the caller's buffer. Refuses (and
  // writes nothing) without a temporary file or beyond the declared size; a failed write may
  // leave part of the data written, so the caller ends the upload.
  bool Append(std::string_view data);
  // Saves the data and moves it to its final name once every declared byte was written. On
  // failure Error() tells why and the writer has been aborted.
  bool Finish();
  // Removes the temporary file and closes everything; harmless in any state, any number of times.
  void Abort();
  // Records why the caller ends the upload, then aborts.
  void AbortWithError(std::string_view message);

  bool Opened() const { return opened_; }
  bool Finished() const { return finished_; }
  bool HasTemporaryFile() const { return tempHandle_.IsValid(); }
  std::uint64_t ExpectedBytes() const { return expectedBytes_; }
  std::uint64_t WrittenBytes() const { return writtenBytes_; }
  const std::string& Error() const { return error_; }
  const std::u16string& TargetPath() const { return targetPath_; }
  // Empty when no temporary file exists.
  const std::u16string& TempPath() const { return tempPath_; }

 private:
  bool Fail(std::string_view message);
  bool OpenDestination(std::u16string_view folderPath, std::u16string_view rootPath);
  bool CreateTemporaryFile();
  bool DestinationUnchanged() const;
  bool Publish();
  void StartWritebackEvery(std::uint64_t bytes);

  static constexpr std::uint64_t kWritebackBytes = 8 * 1024 * 1024;
  // Most bytes handed to the system in one write. Measured on Linux 6.18 (ext4, 1 GiB written
  // and flushed): pieces of 16-512 KiB cost 0.26-0.41 s of system time, 1 MiB pieces 0.64-1.38 s
  // and twice the wall time.
  static constexpr std::size_t kWritePieceBytes = 256 * 1024;

  Platform::File folderHandle_;
  Platform::File rootHandle_;
  Platform::File tempHandle_;
  std::u16string folderFinal_;
  std::u16string fileName_;
  std::u16string tempName_;
  std::u16string tempPath_;
  std::u16string targetPath_;
  std::string error_;
  std::uint64_t expectedBytes_ = 0;
  std::uint64_t writtenBytes_ = 0;
  std::uint64_t writebackStart_ = 0;  // data before this offset is already on its way to the disk
  bool opened_ = false;
  bool finished_ = false;
};

}  // namespace WebAccess
