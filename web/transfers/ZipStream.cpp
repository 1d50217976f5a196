/*
 * Emits a planned archive as a state machine. Read copies any pending bytes, reads file data while
 * the FileData stage has bytes left, and otherwise calls Advance, which fills pending_ with the
 * next record from the layout. Each member's CRC-32 is gathered during its data and kept in order
 * for its central header.
 */
#include "web/transfers/ZipStream.h"

#include <algorithm>
#include <cstring>

#include "web/transfers/Crc32.h"

namespace WebAccess {

ZipStream::ZipStream(std::shared_ptr<const ZipLayout> layout, StopReport onStop)
    : layout_(std::move(layout)), onStop_(std::move(onStop)) {
  crcs_.reserve(layout_->Members().size());
  // An archive with no members has no central headers, so the stream starts at the end records.
  if (layout_->Members().empty()) {
    stage_ = Stage::EndRecords;
    pending_ = layout_->EndRecords();
  } else {
    pending_ = layout_->LocalHeader(0);
  }
}

std::size_t ZipStream::Read(char* buffer, std::size_t capacity) {
  std::size_t placed = 0;
  // A Stop inside the loop ends it, yet the bytes already placed in this call are still returned;
  // the next call then returns 0.
  while (placed < capacity && stage_ != Stage::Finished && stage_ != Stage::Stopped) {
    if (pendingSent_ < pending_.size()) {
      const std::size_t count = std::min(capacity - placed, pending_.size() - pendingSent_);
      std::memcpy(buffer + placed, pending_.data() + pendingSent_, count);
      pendingSent_ += count;
      placed += count;
    } else if (stage_ == Stage::FileData && fileLeft_ > 0) {
      placed += ReadFileData(buffer + placed, capacity - placed);
    } else {
      Advance();
    }
  }
  return placed;
}

void ZipStream::Advance() {
  const std::vector<ZipMember>& members = layout_->Members();
  pending_.clear();
  pendingSent_ = 0;
  switch (stage_) {
    case Stage::LocalHeader:
      stage_ = Stage::FileData;
      // crc_ starts again at 0 for each member and is chained over its data chunks.
      crc_ = 0;
      fileLeft_ = members[member_].size;
      if (!members[member_].isFolder && !OpenCurrentFile()) Stop();
      return;
    case Stage::FileData:
      file_.reset();
      crcs_.push_back(crc_);
      stage_ = Stage::DataDescriptor;
      pending_ = layout_->DataDescriptor(member_, crc_);
      return;
    case Stage::DataDescriptor:
      if (++member_ < members.size()) {
        stage_ = Stage::LocalHeader;
        pending_ = layout_->LocalHeader(member_);
      } else {
        // The central directory lists the members again from the first, so member_ is reset and
        // each header takes the CRC stored for that member.
        member_ = 0;
        stage_ = Stage::CentralDirectory;
        pending_ = layout_->CentralHeader(0, crcs_[0]);
      }
      return;
    case Stage::CentralDirectory:
      if (++member_ < members.size()) {
        pending_ = layout_->CentralHeader(member_, crcs_[member_]);
      } else {
        stage_ = Stage::EndRecords;
        pending_ = layout_->EndRecords();
      }
      return;
    case Stage::EndRecords:
      stage_ = Stage::Finished;
      return;
    case Stage::Finished:
    case Stage::Stopped:
      return;
  }
}

// Opened only when its turn comes, through the proof a download makes; the size must still
// be the one the archive's length was planned with.
bool ZipStream::OpenCurrentFile() {
  const ZipMember& member = layout_->Members()[member_];
  if (!member.rootPath) return false;
  // Files under the same root reuse the opener; a file from another root replaces it.
  if (!opener_ || opener_->RootPath() != *member.rootPath) opener_ = SharedRootOpener::Open(*member.rootPath);
  file_ = opener_ ? opener_->OpenFile(member.targetPath) : nullptr;
  return file_ && static_cast<std::uint64_t>(file_->size) == member.size;
}

std::size_t ZipStream::ReadFileData(char* buffer, std::size_t capacity) {
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, fileLeft_));
  const std::size_t got = file_->file.Read(buffer, wanted).value_or(0);
  // value_or(0) treats a failed read the same as the end of the file. A count above the one asked
  // for stops the stream as well, before fileLeft_ is reduced by it.
  if (got == 0 || got > wanted) {
    Stop();
    return 0;
  }
  crc_ = UpdateCrc32(crc_, buffer, got);
  fileLeft_ -= got;
  return got;
}

void ZipStream::Stop() {
  stage_ = Stage::Stopped;
  file_.reset();
  opener_.reset();
  // member_ still indexes the member being opened or read, so its name is the one reported.
  if (onStop_) onStop_(layout_->Members()[member_].name);
}

}  // namespace WebAccess
