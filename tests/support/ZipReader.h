// An independent reader of zip archives for tests: it finds the members from the end records
// (ZIP64 ones included), then checks every member's local header, stored bytes, data descriptor
// and CRC-32 against its central directory record, with a CRC of its own (bit by bit), and
// that the members, the directory and the end records fill the archive without gap or overlap.
// It reads only what a stored archive with data descriptors needs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace TestSupport {

struct ZipContents {
  // Member name → bytes; folder names end with "/" and hold nothing.
  std::map<std::string, std::string> members;
  // Set as soon as a ZIP64 locator sits right before the end record, even if the checks that
  // follow fail.
  bool usesZip64End = false;
  // Counts members whose central record carries a ZIP64 extra field, not members that needed one.
  std::size_t zip64Members = 0;
};

class ZipReader {
 public:
  // Empty when the archive is not sound; Problem() then says why.
  std::optional<ZipContents> Read(const std::string& archive) {
    // Only the pointer is kept, so archive must outlive the call; clearing problem_ lets one
    // reader check several archives.
    bytes_ = &archive;
    problem_.clear();
    ZipContents contents;
    if (!ReadArchive(contents)) return std::nullopt;
    return contents;
  }
  const std::string& Problem() const { return problem_; }

  // Reflected CRC-32, one bit at a time, with the register inverted before and after, so it shares
  // no table or shortcut with the code under test.
  static std::uint32_t BitwiseCrc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) {
      crc ^= static_cast<unsigned char>(byte);
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
    }
    return ~crc;
  }

 private:
  // Returns false, so callers can write return Fail(...) and stop at the first problem.
  bool Fail(std::string why) {
    problem_ = std::move(why);
    return false;
  }
  // Written as count <= size - at, so at + count never overflows; with size 100, at 90 and count
  // 20, 20 <= 10 is false.
  bool Has(std::uint64_t at, std::uint64_t count) const { return at <= bytes_->size() && count <= bytes_->size() - at; }
  // Little-endian: starts from the highest byte and shifts down, so bytes 50 4B give 0x4B50.
  // Callers check Has first, because this reads without bounds.
  std::uint64_t Le(std::uint64_t at, int count) const {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>((*bytes_)[at + i]);
    return value;
  }

  // directoryEnd is where the central directory must stop: at the classic end record, or at the
  // ZIP64 end record when there is one.
  struct End {
    std::uint64_t count = 0, directorySize = 0, directoryOffset = 0, directoryEnd = 0;
  };

  bool ReadEnd(End& end, ZipContents& contents) {
    const std::string& b = *bytes_;
    if (b.size() < 22) return Fail("shorter than an end record");
    // The end record must fill the last 22 bytes; an archive that carries a comment fails here.
    const std::uint64_t at = b.size() - 22;  // no archive comment is written
    if (Le(at, 4) != 0x06054B50u) return Fail("no end record at the end");
    end.count = Le(at + 10, 2);
    end.directorySize = Le(at + 12, 4);
    end.directoryOffset = Le(at + 16, 4);
    end.directoryEnd = at;
    // The ZIP64 locator takes the 20 bytes right before the end record; at >= 20 keeps that read
    // inside the archive.
    if (at >= 20 && Le(at - 20, 4) == 0x07064B50u) {
      contents.usesZip64End = true;
      const std::uint64_t record = Le(at - 20 + 8, 8);
      if (!Has(record, 56) || Le(record, 4) != 0x06064B50u) return Fail("ZIP64 locator points to no ZIP64 end record");
      // The 56-byte ZIP64 end record must end exactly where its locator starts.
      if (record + 56 != at - 20) return Fail("bytes between the ZIP64 end record and its locator");
      // A classic count of 0xFFFF defers to the ZIP64 count; any other count must agree with it.
      if (end.count != 0xFFFF && end.count != Le(record + 32, 8)) return Fail("end record count differs from ZIP64");
      end.count = Le(record + 32, 8);
      end.directorySize = Le(record + 40, 8);
      end.directoryOffset = Le(record + 48, 8);
      end.directoryEnd = record;
    }
    // The directory must reach exactly to the end records, leaving no gap and no overlap.
    if (end.directoryOffset + end.directorySize != end.directoryEnd)
      return Fail("directory does not end at the end records");
    return true;
  }

  bool ReadArchive(ZipContents& contents) {
    End end;
    if (!ReadEnd(end, contents)) return false;
    std::uint64_t at = end.directoryOffset;
    // This is where the next local header must start; each member's data descriptor moves it on.
    std::uint64_t expectedLocal = 0;  // members follow each other from the first byte on
    for (std::uint64_t i = 0; i < end.count; ++i) {
      if (!Has(at, 46) || Le(at, 4) != 0x02014B50u) return Fail("bad central header " + std::to_string(i));
      const std::uint64_t flags = Le(at + 8, 2), method = Le(at + 10, 2), crc = Le(at + 16, 4);
      std::uint64_t compressed = Le(at + 20, 4), size = Le(at + 24, 4), offset = Le(at + 42, 4);
      const std::uint64_t nameLength = Le(at + 28, 2), extraLength = Le(at + 30, 2), commentLength = Le(at + 32, 2);
      if (!Has(at + 46, nameLength + extraLength + commentLength)) return Fail("central header overruns");
      const std::string name = bytes_->substr(at + 46, nameLength);
      // Each check names the member, using the name already read, so Problem() shows which entry
      // broke.
      if ((flags & 0x0800u) == 0) return Fail(name + ": UTF-8 flag missing");
      if ((flags & 0x0008u) == 0) return Fail(name + ": data descriptor flag missing");
      if (method != 0) return Fail(name + ": not stored");
      bool zip64 = false;
      // Each extra field is a 2-byte tag and a 2-byte length; the walk stops once fewer than 4
      // bytes of the block are left.
      for (std::uint64_t e = at + 46 + nameLength; e + 4 <= at + 46 + nameLength + extraLength;) {
        const std::uint64_t tag = Le(e, 2), length = Le(e + 2, 2);
        std::uint64_t field = e + 4;
        // Tag 1 holds 8-byte values only for fields set to 0xFFFFFFFF, in the order size,
        // compressed size, offset; the length must cover every value read.
        if (tag == 0x0001u) {
          zip64 = true;
          if (size == 0xFFFFFFFFu) size = Le(field, 8), field += 8;
          if (compressed == 0xFFFFFFFFu) compressed = Le(field, 8), field += 8;
          if (offset == 0xFFFFFFFFu) offset = Le(field, 8), field += 8;
          if (field > e + 4 + length) return Fail(name + ": ZIP64 extra field too short");
        }
        e += 4 + length;
      }
      // A stored member keeps its bytes as they are, so both sizes must match.
      if (compressed != size) return Fail(name + ": stored sizes differ");
      // Each local header must start where the previous member's descriptor ended, so there can be
      // no gaps or reordering.
      if (offset != expectedLocal) return Fail(name + ": local header not where the previous member ended");
      std::string data;
      if (!ReadLocal(name, offset, size, crc, data, expectedLocal)) return false;
      // Names are checked after ReadLocal, so a member with a bad local part fails for that reason
      // first.
      if (name.ends_with('/') && !data.empty()) return Fail(name + ": folder with data");
      if (!IsPlainRelative(name)) return Fail(name + ": not a plain relative name");
      if (zip64) ++contents.zip64Members;
      // emplace refuses a name that is already there, which is how a duplicate shows up.
      if (!contents.members.emplace(name, std::move(data)).second) return Fail(name + ": name appears twice");
      at += 46 + nameLength + extraLength + commentLength;
    }
    // The last descriptor must end where the directory begins.
    if (expectedLocal != end.directoryOffset) return Fail("bytes between the last member and the directory");
    // The records read must fill exactly the directory size given in the end records.
    if (at != end.directoryOffset + end.directorySize) return Fail("directory size does not match its records");
    return true;
  }

  // Rejects empty names, a leading "/", any backslash, and any empty, "." or ".." segment. "dir/"
  // passes because the loop ends once start reaches the size; "a//b" and "a/../b" fail.
  static bool IsPlainRelative(const std::string& name) {
    if (name.empty() || name.starts_with('/') || name.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    while (start < name.size()) {
      const std::size_t slash = std::min(name.find('/', start), name.size());
      const std::string part = name.substr(start, slash - start);
      if (part.empty() || part == "." || part == "..") return false;
      start = slash + 1;
    }
    return true;
  }

  bool ReadLocal(const std::string& name, std::uint64_t at, std::uint64_t size, std::uint64_t crc, std::string& data,
                 std::uint64_t& next) {
    if (!Has(at, 30) || Le(at, 4) != 0x04034B50u) return Fail(name + ": no local header");
    const std::uint64_t nameLength = Le(at + 26, 2), extraLength = Le(at + 28, 2);
    if (!Has(at + 30, nameLength + extraLength)) return Fail(name + ": local header overruns");
    // The local name must repeat the central one byte for byte.
    if (bytes_->substr(at + 30, nameLength) != name) return Fail(name + ": local name differs");
    bool localZip64 = false;
    // Only the presence of a ZIP64 extra tag here decides whether the descriptor uses 8-byte
    // sizes.
    for (std::uint64_t e = at + 30 + nameLength; e + 4 <= at + 30 + nameLength + extraLength; e += 4 + Le(e + 2, 2)) {
      if (Le(e, 2) == 0x0001u) localZip64 = true;
    }
    const std::uint64_t dataAt = at + 30 + nameLength + extraLength;
    // Signature, CRC and two sizes: 4+4+4+4 = 16 bytes, or 4+4+8+8 = 24 bytes with ZIP64.
    const std::uint64_t descriptorLength = localZip64 ? 24 : 16;
    // Both the data and the descriptor after it must fit before any byte is read.
    if (!Has(dataAt, size) || !Has(dataAt + size, descriptorLength)) return Fail(name + ": data overruns");
    data = bytes_->substr(dataAt, size);
    const std::uint64_t d = dataAt + size;
    if (Le(d, 4) != 0x08074B50u) return Fail(name + ": no data descriptor after the data");
    const std::uint64_t sizeBytes = localZip64 ? 8 : 4;
    if (Le(d + 4, 4) != crc) return Fail(name + ": descriptor CRC differs from the directory");
    // Both descriptor sizes must equal the directory's size, because stored members are not
    // compressed.
    if (Le(d + 8, sizeBytes) != size || Le(d + 8 + sizeBytes, sizeBytes) != size)
      return Fail(name + ": descriptor sizes differ from the directory");
    if (BitwiseCrc32(data) != crc) return Fail(name + ": CRC-32 does not match the data");
    // ReadArchive compares this to the next member's offset and, after the last member, to the
    // directory offset.
    next = d + descriptorLength;
    return true;
  }

  const std::string* bytes_ = nullptr;
  std::string problem_;
};

}  // namespace TestSupport
