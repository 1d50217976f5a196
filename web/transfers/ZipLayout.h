// Where every byte of a stored (uncompressed) zip archive goes, worked out before the first
// byte is sent: each member's local header, data and data descriptor in turn, then the
// central directory and the end records. The exact length is known up front, so the response
// can announce it; only the CRC-32 of each member is left to the stream, which writes it into
// the data descriptor after the bytes and into the central directory.
//
// Names are UTF-8 with the UTF-8 flag set. A member whose size or local header offset reaches
// the ZIP64 limit carries ZIP64 fields; the end records switch to ZIP64 the same way for the
// member count, the directory's size and its offset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileAttributes.h"

namespace WebAccess {

// Values at or above these go into ZIP64 fields. Tests lower them to make small archives ZIP64.
struct ZipLimits {
  std::uint64_t zip64Size = 0xFFFFFFFFu;  // sizes and offsets: 0xFFFFFFFF itself marks ZIP64
  std::uint64_t zip64Count = 0xFFFFu;     // member counts in the end record
};

// One member of the archive and where its bytes come from.
struct ZipMember {
  std::string name;  // UTF-8, "/" between folders, a folder's name ends with "/"
  bool isFolder = false;
  std::uint64_t size = 0;  // what the walk found; the stream refuses a file that differs
  Platform::FileTime modified = 0;
  std::u16string targetPath;                       // files: the file to open
  std::shared_ptr<const std::u16string> rootPath;  // files: the shared root it must lie in
};

class ZipLayout {
 public:
  ZipLayout(std::vector<ZipMember> members, ZipLimits limits);

  const std::vector<ZipMember>& Members() const { return members_; }
  std::uint64_t TotalLength() const { return totalLength_; }

  // The pieces in the order they are sent; `crc` is the member's CRC-32 over its data.
  std::string LocalHeader(std::size_t member) const;
  std::string DataDescriptor(std::size_t member, std::uint32_t crc) const;
  std::string CentralHeader(std::size_t member, std::uint32_t crc) const;
  std::string EndRecords() const;

 private:
  struct Placement {
    std::uint64_t localHeaderOffset = 0;
    bool zip64 = false;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
  };

  bool NeedsZip64End() const;

  std::vector<ZipMember> members_;
  ZipLimits limits_;
  std::vector<Placement> placements_;
  std::uint64_t centralDirectoryOffset_ = 0;
  std::uint64_t centralDirectorySize_ = 0;
  std::uint64_t totalLength_ = 0;
};

}  // namespace WebAccess
