#include "web/transfers/UploadFileWriter.h"

#include <exception>
#include <utility>

#include "platform/FileAttributes.h"
#include "platform/Guid.h"
#include "web/share/DirectoryScanner.h"
#include "web/share/FileItem.h"
#include "web/share/SharedPath.h"
#include "web/transfers/UploadFileName.h"

namespace WebAccess {
namespace {

constexpr std::u16string_view kUploadTempSuffix = u".tmp";

}  // namespace

UploadFileWriter::~UploadFileWriter() {
  Abort();
}

bool UploadFileWriter::Open(std::u16string_view folderPath, std::u16string_view fileName, std::int64_t size,
                            std::u16string_view rootPath) {
  if (opened_) return Fail("Invalid upload metadata");
  if (!IsValidUploadFileName(fileName) || size < 0) return Fail("Invalid upload metadata");
  opened_ = true;
  expectedBytes_ = static_cast<std::uint64_t>(size);
  fileName_ = fileName;

  if (!OpenDestination(folderPath, rootPath.empty() ? folderPath : rootPath)) return false;
  targetPath_ = JoinPath(folderFinal_, fileName_);
  if (folderHandle_.HasEntry(fileName_)) return Fail("File already exists");
  return CreateTemporaryFile();
}

bool UploadFileWriter::OpenDestination(std::u16string_view folderPath, std::u16string_view rootPath) {
  folderHandle_ = Platform::File::OpenForAttributes(folderPath).file;
  if (!folderHandle_.IsValid()) return Fail("Cannot open the shared folder");
  const auto folderInfo = folderHandle_.Information();
  if (!folderInfo || !folderInfo->IsDirectory()) return Fail("Upload destination is not a folder");

  rootHandle_ = Platform::File::OpenForAttributes(rootPath).file;
  if (!rootHandle_.IsValid()) return Fail("Cannot verify the shared root");
  ContainmentProof proof = ProveInsideRoot(rootHandle_, folderHandle_);
  switch (proof.outcome) {
    case Containment::Inside:
      break;
    case Containment::ItemUnresolved:
      return Fail("Cannot resolve the shared folder");
    case Containment::RootUnresolved:
      return Fail("Cannot resolve the shared root");
    case Containment::Outside:
      return Fail("Upload destination is outside the shared folder");
  }
  folderFinal_ = std::move(proof.itemFinal);
  return true;
}

bool UploadFileWriter::CreateTemporaryFile() {
  Platform::Guid guid;
  try {
    guid = Platform::NewGuid();
  } catch (const std::exception&) {
    return Fail("Cannot create an upload identifier");
  }
  tempName_ =
      std::u16string(kUploadTempPrefix) + Platform::GuidToRegistryText(guid) + std::u16string(kUploadTempSuffix);
  tempPath_ = JoinPath(folderFinal_, tempName_);
  tempHandle_ = folderHandle_.CreateNewFile(tempName_).file;
  if (!tempHandle_.IsValid()) {
    tempPath_.clear();
    return Fail("Cannot create the upload file");
  }
  // The folder handle pins the place, but the folder may have been moved out of the share
  // since its path was proved.
  if (FinalPathOf(tempHandle_) != tempPath_ || !rootHandle_.SharesMountWith(tempHandle_))
    return Fail("Upload destination changed");
  return true;
}

bool UploadFileWriter::Append(std::string_view data) {
  if (!tempHandle_.IsValid() || data.size() > expectedBytes_ - writtenBytes_) return false;
  for (std::size_t at = 0; at < data.size(); at += kWritePieceBytes) {
    const std::string_view piece = data.substr(at, kWritePieceBytes);
    if (tempHandle_.WriteAll(piece) != Platform::Win32Error::Success) return false;
    writtenBytes_ += piece.size();
  }
  StartWritebackEvery(kWritebackBytes);
  return true;
}

// The flush before the final move must wait for every byte still only in memory; handing the
// data to the disk while it arrives keeps that wait, and the time the uploader sees between its
// last byte and "DONE", short.
void UploadFileWriter::StartWritebackEvery(std::uint64_t bytes) {
  if (writtenBytes_ - writebackStart_ < bytes) return;
  tempHandle_.StartWriteback(writebackStart_, writtenBytes_ - writebackStart_);
  writebackStart_ = writtenBytes_;
}

bool UploadFileWriter::Finish() {
  if (!tempHandle_.IsValid() || writtenBytes_ != expectedBytes_) return Fail("Upload is incomplete");
  if (tempHandle_.Flush() != Platform::Win32Error::Success) return Fail("Could not save upload data");
  const auto info = tempHandle_.Information();
  if (!info) return Fail("Could not read upload attributes");
  const std::uint32_t published =
      (info->attributes &
       ~(Platform::FileAttribute::Hidden | Platform::FileAttribute::Temporary | Platform::FileAttribute::Normal)) |
      Platform::FileAttribute::Archive;
  if (tempHandle_.SetAttributes(published) != Platform::Win32Error::Success) {
    return Fail("Could not finalize upload attributes");
  }
  // Folders here can be renamed while an upload holds them, so the proof made by Open is
  // repeated right before the file gets its final name.
  if (!DestinationUnchanged()) return Fail("Upload destination changed");
  if (!Publish()) return Fail("Could not finish upload; a file may already exist");
  return true;
}

bool UploadFileWriter::DestinationUnchanged() const {
  const ContainmentProof proof = ProveInsideRoot(rootHandle_, folderHandle_);
  return proof.outcome == Containment::Inside && proof.itemFinal == folderFinal_;
}

// The temporary file is renamed while still held, inside the folder handle proved by Open. What
// gets the final name is the file held, never whatever its temporary name leads to by then, so
// another program that swaps that name cannot have its own file published.
bool UploadFileWriter::Publish() {
  if (tempHandle_.RenameNoReplace(folderHandle_, tempName_, fileName_) != Platform::Win32Error::Success) return false;
  // The name is on the disk as well once the folder is flushed; the move itself already succeeded.
  folderHandle_.Flush();
  tempHandle_.Close();
  tempName_.clear();
  tempPath_.clear();
  folderHandle_.Close();
  rootHandle_.Close();
  finished_ = true;
  return true;
}

void UploadFileWriter::Abort() {
  if (tempHandle_.IsValid()) {
    // A name that no longer leads to our file is someone else's now and stays.
    tempHandle_.DeleteIfNamedIn(folderHandle_, tempName_);
    tempHandle_.Close();
  }
  tempName_.clear();
  tempPath_.clear();
  folderHandle_.Close();
  rootHandle_.Close();
}

void UploadFileWriter::AbortWithError(std::string_view message) {
  error_ = message;
  Abort();
}

bool UploadFileWriter::Fail(std::string_view message) {
  AbortWithError(message);
  return false;
}

}  // namespace WebAccess
