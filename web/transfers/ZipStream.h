// Produces a planned zip archive piece by piece for a streamed response: headers from the
// layout, each file's bytes read through the same containment proof as a download, and the
// CRC-32 taken on the way. Only the file being read is open, and nothing is held beyond one
// header or directory record, so the archive never sits in memory.
//
// A file that can no longer be opened inside its root, that has another size than the walk
// found, or whose read fails or ends early stops the stream: Read returns 0 and the
// connection is closed with the body short of its announced length, so a browser never takes
// a wrong archive for a complete one.
//
// Threads: used by one stream writer at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "web/share/SharedPath.h"
#include "web/transfers/ZipLayout.h"

namespace WebAccess {

class ZipStream {
 public:
  // Told the member's name when a file stops the stream.
  using StopReport = std::function<void(const std::string& memberName)>;

  ZipStream(std::shared_ptr<const ZipLayout> layout, StopReport onStop);

  // Fills up to capacity bytes; 0 at the end of the archive or once it has stopped.
  std::size_t Read(char* buffer, std::size_t capacity);

 private:
  enum class Stage { LocalHeader, FileData, DataDescriptor, CentralDirectory, EndRecords, Finished, Stopped };

  // Moves to the next stage, filling pending_ with its bytes where it has some.
  void Advance();
  bool OpenCurrentFile();
  std::size_t ReadFileData(char* buffer, std::size_t capacity);
  void Stop();

  const std::shared_ptr<const ZipLayout> layout_;
  const StopReport onStop_;
  Stage stage_ = Stage::LocalHeader;
  std::size_t member_ = 0;
  std::string pending_;
  std::size_t pendingSent_ = 0;
  // The root of the files being read, opened once for all files of one shared folder.
  std::shared_ptr<const SharedRootOpener> opener_;
  std::shared_ptr<SharedReadFile> file_;
  std::uint64_t fileLeft_ = 0;
  std::uint32_t crc_ = 0;
  std::vector<std::uint32_t> crcs_;
};

}  // namespace WebAccess
