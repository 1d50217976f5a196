/*
 * Computes the byte layout of a stored zip and serialises its records. The constructor walks the
 * members once, giving each a local header offset, a ZIP64 choice and a DOS time, then adds up the
 * central directory and end records into the total length. The record builders read those
 * placements later, so every offset they write matches the bytes a stream emits in member order.
 */
#include "web/transfers/ZipLayout.h"

#include <algorithm>

#include "platform/LocalTime.h"

namespace WebAccess {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50u;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50u;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50u;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50u;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50u;
constexpr std::uint32_t kEndSignature = 0x06054B50u;

// Sizes in the data descriptor (bit 3) and UTF-8 names (bit 11).
constexpr std::uint16_t kFlags = 0x0808u;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kVersionPlain = 20;
constexpr std::uint16_t kVersionZip64 = 45;
// Made by version 4.5 on MS-DOS (FAT) rules: the external attributes are Windows attributes.
constexpr std::uint16_t kVersionMadeBy = kVersionZip64;
constexpr std::uint32_t kFolderAttribute = 0x10u;
constexpr std::uint16_t kZip64ExtraTag = 0x0001u;
constexpr std::uint32_t kMarker32 = 0xFFFFFFFFu;
constexpr std::uint16_t kMarker16 = 0xFFFFu;

constexpr std::uint64_t kLocalHeaderBytes = 30;
constexpr std::uint64_t kCentralHeaderBytes = 46;
// Local header: both sizes (zero: they follow in the descriptor). Central header: both sizes
// and the offset.
constexpr std::uint64_t kLocalZip64ExtraBytes = 4 + 16;
constexpr std::uint64_t kCentralZip64ExtraBytes = 4 + 24;
constexpr std::uint64_t kDescriptorBytes = 16;
constexpr std::uint64_t kZip64DescriptorBytes = 24;
constexpr std::uint64_t kZip64EndBytes = 56;
constexpr std::uint64_t kZip64LocatorBytes = 20;
constexpr std::uint64_t kEndBytes = 22;

// Builds one record as a string, each field least significant byte first; callers pass the
// record's exact length as capacity, so the string is sized once.
class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(std::size_t capacity) { bytes_.reserve(capacity); }
  LittleEndianWriter& U16(std::uint16_t value) { return Put(value, 2); }
  LittleEndianWriter& U32(std::uint32_t value) { return Put(value, 4); }
  LittleEndianWriter& U64(std::uint64_t value) { return Put(value, 8); }
  LittleEndianWriter& Bytes(const std::string& text) {
    bytes_ += text;
    return *this;
  }
  std::string Take() { return std::move(bytes_); }

 private:
  // For example, U16(300) appends the bytes 44 and then 1, since 300 is 1 * 256 + 44.
  LittleEndianWriter& Put(std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    return *this;
  }
  std::string bytes_;
};

// MS-DOS date and time in local time, as archivers write them; times before 1980 (which the
// format cannot hold) become its first day.
void SetDosTime(Platform::FileTime modified, std::uint16_t& dosTime, std::uint16_t& dosDate) {
  // The year range is what seven year bits hold: year - 1980 runs from 0 to 127. Seconds are
  // stored halved, so 14:30:59 becomes hour 14, minute 30 and 29 two-second units, losing the odd
  // second.
  const std::optional<Platform::CalendarTime> local = Platform::LocalCalendarTimeOf(modified);
  if (!local || local->year < 1980 || local->year > 2107) {
    dosTime = 0;
    dosDate = (1 << 5) | 1;
    return;
  }
  dosTime = static_cast<std::uint16_t>(local->hour << 11 | local->minute << 5 | local->second / 2);
  dosDate = static_cast<std::uint16_t>((local->year - 1980) << 9 | local->month << 5 | local->day);
}

std::uint64_t LocalHeaderLength(const ZipMember& member, bool zip64) {
  return kLocalHeaderBytes + member.name.size() + (zip64 ? kLocalZip64ExtraBytes : 0);
}

std::uint64_t CentralHeaderLength(const ZipMember& member, bool zip64) {
  return kCentralHeaderBytes + member.name.size() + (zip64 ? kCentralZip64ExtraBytes : 0);
}

// Under ZIP64 the 32-bit field holds the all-ones marker and the value goes into the extra field.
// Otherwise it is cut to 32 bits, which the callers do only for values below the limit.
std::uint32_t Field32(std::uint64_t value, bool zip64) {
  return zip64 ? kMarker32 : static_cast<std::uint32_t>(value);
}

}  // namespace

ZipLayout::ZipLayout(std::vector<ZipMember> members, ZipLimits limits)
    : members_(std::move(members)), limits_(limits), placements_(members_.size()) {
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const ZipMember& member = members_[i];
    Placement& placement = placements_[i];
    placement.localHeaderOffset = offset;
    // Both the size and the starting offset appear in the central header, so a tiny member that
    // starts at or beyond the size limit is ZIP64 too.
    placement.zip64 = member.size >= limits_.zip64Size || offset >= limits_.zip64Size;
    SetDosTime(member.modified, placement.dosTime, placement.dosDate);
    // Example, one 5-byte member "a.txt" without ZIP64: a 30 + 5 byte header, 5 data bytes and a
    // 16-byte descriptor, so the next member starts at offset 56.
    offset += LocalHeaderLength(member, placement.zip64) + member.size +
              (placement.zip64 ? kZip64DescriptorBytes : kDescriptorBytes);
  }
  centralDirectoryOffset_ = offset;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    centralDirectorySize_ += CentralHeaderLength(members_[i], placements_[i].zip64);
  }
  // Continuing the example, the central header is 46 + 5 = 51 bytes, so the directory starts at 56
  // and the archive is 56 + 51 + 22 = 129 bytes.
  totalLength_ = centralDirectoryOffset_ + centralDirectorySize_ + kEndBytes;
  if (NeedsZip64End()) totalLength_ += kZip64EndBytes + kZip64LocatorBytes;
}

// Any one of the three reaching its limit adds the ZIP64 end records; the plain end record still
// marks only the fields that overflowed.
bool ZipLayout::NeedsZip64End() const {
  return members_.size() >= limits_.zip64Count || centralDirectorySize_ >= limits_.zip64Size ||
         centralDirectoryOffset_ >= limits_.zip64Size;
}

std::string ZipLayout::LocalHeader(std::size_t index) const {
  const ZipMember& member = members_[index];
  const Placement& placement = placements_[index];
  LittleEndianWriter out(LocalHeaderLength(member, placement.zip64));
  // Bit 3 of the flags lets the CRC and sizes be zero here, because the CRC is known only after
  // the data has streamed.
  out.U32(kLocalHeaderSignature)
      .U16(placement.zip64 ? kVersionZip64 : kVersionPlain)
      .U16(kFlags)
      .U16(kMethodStored)
      .U16(placement.dosTime)
      .U16(placement.dosDate)
      .U32(0)  // CRC-32 and sizes follow in the data descriptor
      .U32(Field32(0, placement.zip64))
      .U32(Field32(0, placement.zip64))
      .U16(static_cast<std::uint16_t>(member.name.size()))
      .U16(static_cast<std::uint16_t>(placement.zip64 ? kLocalZip64ExtraBytes : 0))
      .Bytes(member.name);
  // The ZIP64 extra: its tag, a payload length of 16, then two zero sizes to match the markers
  // above.
  if (placement.zip64) out.U16(kZip64ExtraTag).U16(16).U64(0).U64(0);
  return out.Take();
}

// Sent right after the member's data. A stored member's compressed and uncompressed sizes are
// equal, so the size is written twice, in 64 bits when the member is ZIP64.
std::string ZipLayout::DataDescriptor(std::size_t index, std::uint32_t crc) const {
  const ZipMember& member = members_[index];
  const bool zip64 = placements_[index].zip64;
  LittleEndianWriter out(zip64 ? kZip64DescriptorBytes : kDescriptorBytes);
  out.U32(kDataDescriptorSignature).U32(crc);
  if (zip64) {
    out.U64(member.size).U64(member.size);
  } else {
    out.U32(static_cast<std::uint32_t>(member.size)).U32(static_cast<std::uint32_t>(member.size));
  }
  return out.Take();
}

// Carries the real CRC and sizes, the folder attribute and the local header offset; under ZIP64
// the three 32-bit fields hold markers and the 24-byte extra carries all three values.
std::string ZipLayout::CentralHeader(std::size_t index, std::uint32_t crc) const {
  const ZipMember& member = members_[index];
  const Placement& placement = placements_[index];
  const bool zip64 = placement.zip64;
  LittleEndianWriter out(CentralHeaderLength(member, zip64));
  out.U32(kCentralHeaderSignature)
      .U16(kVersionMadeBy)
      .U16(zip64 ? kVersionZip64 : kVersionPlain)
      .U16(kFlags)
      .U16(kMethodStored)
      .U16(placement.dosTime)
      .U16(placement.dosDate)
      .U32(crc)
      .U32(Field32(member.size, zip64))
      .U32(Field32(member.size, zip64))
      .U16(static_cast<std::uint16_t>(member.name.size()))
      .U16(static_cast<std::uint16_t>(zip64 ? kCentralZip64ExtraBytes : 0))
      .U16(0)  // comment
      .U16(0)  // disk
      .U16(0)  // internal attributes
      .U32(member.isFolder ? kFolderAttribute : 0)
      .U32(Field32(placement.localHeaderOffset, zip64))
      .Bytes(member.name);
  if (zip64) out.U16(kZip64ExtraTag).U16(24).U64(member.size).U64(member.size).U64(placement.localHeaderOffset);
  return out.Take();
}

std::string ZipLayout::EndRecords() const {
  const std::uint64_t count = members_.size();
  const bool zip64 = NeedsZip64End();
  // Reserved for the largest case; the ZIP64 records are written only when NeedsZip64End holds.
  LittleEndianWriter out(kZip64EndBytes + kZip64LocatorBytes + kEndBytes);
  if (zip64) {
    // The ZIP64 end record starts right after the central directory, and the locator points there.
    const std::uint64_t zip64EndOffset = centralDirectoryOffset_ + centralDirectorySize_;
    out.U32(kZip64EndSignature)
        .U64(kZip64EndBytes - 12)  // the record's size after this field
        .U16(kVersionMadeBy)
        .U16(kVersionZip64)
        .U32(0)  // this disk
        .U32(0)  // the directory's disk
        .U64(count)
        .U64(count)
        .U64(centralDirectorySize_)
        .U64(centralDirectoryOffset_);
    // The locator: the disk holding the ZIP64 end record, its offset, then a total of one disk.
    out.U32(kZip64LocatorSignature).U32(0).U64(zip64EndOffset).U32(1);
  }
  // Each plain end field is marked on its own: the count against the count limit, the directory
  // size and offset against the size limit.
  const bool countInZip64 = count >= limits_.zip64Count;
  const auto count16 = countInZip64 ? kMarker16 : static_cast<std::uint16_t>(count);
  out.U32(kEndSignature)
      .U16(0)
      .U16(0)
      .U16(count16)
      .U16(count16)
      .U32(Field32(centralDirectorySize_, centralDirectorySize_ >= limits_.zip64Size))
      .U32(Field32(centralDirectoryOffset_, centralDirectoryOffset_ >= limits_.zip64Size))
      .U16(0);  // comment
  return out.Take();
}

}  // namespace WebAccess
