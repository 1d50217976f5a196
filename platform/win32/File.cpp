#include "platform/File.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/win32/WideText.h"

namespace Platform {
namespace {

constexpr DWORD kFinalPathBufferUnits = 32768;
// Nobody may delete or rename what we hold open; writers may still come and go.
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kShareNothing = 0;

HANDLE ToHandle(File::NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

File::NativeHandle FromHandle(HANDLE handle) {
  return reinterpret_cast<File::NativeHandle>(handle);
}

std::uint32_t LastError() {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? Win32Error::AccessDenied : error;
}

FileTime FromFileTime(const FILETIME& time) {
  return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A single name inside a folder: no separator, no NUL, not "." or "..".
bool IsEntryName(std::u16string_view name) {
  return Win32::IsUsablePath(name) && name.find_first_of(u"\\/") == std::u16string_view::npos && name != u"." &&
         name != u"..";
}

std::optional<BY_HANDLE_FILE_INFORMATION> HandleInformation(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return info;
}

FileInformation InformationFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  FileInformation result;
  result.identity = {info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  result.attributes = info.dwFileAttributes;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    result.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  result.lastWriteTime = FromFileTime(info.ftLastWriteTime);
  return result;
}

}  // namespace

void File::Close() {
  if (IsValid()) CloseHandle(ToHandle(std::exchange(handle_, kNoHandle)));
}

FileOpenResult File::OpenForAttributes(std::u16string_view path) {
  if (!Win32::IsUsablePath(path)) return {File(), Win32Error::InvalidName};
  // Backup semantics let folders be opened as well as files.
  const HANDLE handle = CreateFileW(Win32::LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareReadWrite, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {File(), LastError()};
  return {File(FromHandle(handle)), Win32Error::Success};
}

FileOpenResult File::OpenFolder(std::u16string_view path, FinalLink finalLink) {
  if (!Win32::IsUsablePath(path)) return {File(), Win32Error::InvalidName};
  // Without following, a junction or mounted folder in the name's place is opened itself, so
  // it shows its reparse-point bit.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (finalLink == FinalLink::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  File folder(FromHandle(CreateFileW(Win32::LongPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                     kShareReadWrite, nullptr, OPEN_EXISTING, flags, nullptr)));
  if (!folder.IsValid()) return {File(), LastError()};
  const auto info = HandleInformation(ToHandle(folder.handle_));
  if (!info) return {File(), LastError()};
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && finalLink == FinalLink::Refuse) {
    return {File(), Win32Error::StoppedOnLink};
  }
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {File(), Win32Error::Directory};
  return {std::move(folder), Win32Error::Success};
}

FileOpenResult File::OpenForReading(std::u16string_view path) {
  if (!Win32::IsUsablePath(path)) return {File(), Win32Error::InvalidName};
  File file(FromHandle(CreateFileW(Win32::LongPath(path).c_str(), GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  if (!file.IsValid()) return {File(), LastError()};
  // Pipes, consoles and devices are not files to share.
  if (GetFileType(ToHandle(file.handle_)) != FILE_TYPE_DISK) return {File(), Win32Error::AccessDenied};
  const auto info = HandleInformation(ToHandle(file.handle_));
  if (!info) return {File(), LastError()};
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {File(), Win32Error::AccessDenied};
  return {std::move(file), Win32Error::Success, InformationFrom(*info)};
}

std::optional<FileInformation> File::Information() const {
  if (!IsValid()) return std::nullopt;
  const auto info = HandleInformation(ToHandle(handle_));
  if (!info) return std::nullopt;
  return InformationFrom(*info);
}

std::optional<File::PathAndInformation> File::FinalPathAndInformation() const {
  PathAndInformation answer;
  answer.path = FinalPath();
  const std::optional<FileInformation> information = Information();
  if (answer.path.empty() || !information) return std::nullopt;
  answer.information = *information;
  return answer;
}

std::u16string File::FinalPath() const {
  if (!IsValid()) return {};
  std::wstring buffer(kFinalPathBufferUnits, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(ToHandle(handle_), buffer.data(), kFinalPathBufferUnits,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= kFinalPathBufferUnits) return {};
  buffer.resize(length);
  return Win32::FromWide(buffer);
}

std::optional<std::size_t> File::Read(char* buffer, std::size_t capacity) const {
  if (!IsValid()) return std::nullopt;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, std::numeric_limits<DWORD>::max()));
  DWORD got = 0;
  if (!ReadFile(ToHandle(handle_), buffer, wanted, &got, nullptr)) return std::nullopt;
  return static_cast<std::size_t>(got);
}

// Windows downloads keep reading and sending: TransmitFile works through overlapped I/O on the
// socket, which belongs to the event loop there.
SocketSend File::SendToSocket(std::intptr_t, std::uint64_t, std::size_t) const {
  return {};
}

// Windows has no creation relative to an open folder; the folder's own final path names the
// place instead. The folder handle, held without delete sharing, keeps that path valid.
FileOpenResult File::CreateNewFile(std::u16string_view name) const {
  if (!IsEntryName(name)) return {File(), Win32Error::InvalidName};
  if (!IsValid()) return {File(), Win32Error::InvalidParameter};
  const std::u16string folder = FinalPath();
  if (folder.empty()) return {File(), LastError()};
  const std::u16string path = folder + u'\\' + std::u16string(name);
  // No sharing at all: while the file is being written nobody else may read it, write it, move
  // it out of the folder, delete it or put a file of their own under its name. DELETE access
  // lets this handle rename the finished file (RenameNoReplace) or delete an abandoned one.
  const HANDLE handle =
      CreateFileW(Win32::LongPath(path).c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, kShareNothing, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {File(), LastError()};
  return {File(FromHandle(handle)), Win32Error::Success};
}

bool File::HasEntry(std::u16string_view name) const {
  if (!IsEntryName(name) || !IsValid()) return false;
  const std::u16string folder = FinalPath();
  if (folder.empty()) return false;
  return GetFileAttributesW(Win32::LongPath(folder + u'\\' + std::u16string(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Renamed through the handle that wrote the file: no other program can open the file in the
// meantime, so no moment exists in which its name could lead to anything else. The folder's
// final path names the place, as in CreateNewFile; `fromName` is what the handle already knows.
std::uint32_t File::RenameNoReplace(const File& folder, std::u16string_view fromName,
                                    std::u16string_view toName) const {
  if (!IsEntryName(fromName) || !IsEntryName(toName)) return Win32Error::InvalidName;
  if (!IsValid() || !folder.IsValid()) return Win32Error::InvalidParameter;
  const std::u16string place = folder.FinalPath();
  if (place.empty()) return LastError();
  const std::wstring target = Win32::LongPath(place + u'\\' + std::u16string(toName));

  // FILE_RENAME_INFO ends in the name; ReplaceIfExists stays FALSE in the zeroed buffer.
  const std::size_t nameBytes = target.size() * sizeof(WCHAR);
  std::vector<std::uint64_t> storage((offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(WCHAR) + 7) / 8, 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, target.c_str(), nameBytes + sizeof(WCHAR));
  if (!SetFileInformationByHandle(ToHandle(handle_), FileRenameInfo, rename,
                                  static_cast<DWORD>(storage.size() * sizeof(std::uint64_t)))) {
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Win32Error::AlreadyExists : error;
  }
  // The new name is committed to the disk before the upload counts as finished, as the folder
  // flush does on POSIX. The rename itself has happened whatever the flush answers.
  FlushFileBuffers(ToHandle(handle_));
  return Win32Error::Success;
}

// The delete disposition acts on this very handle, so only our own file can go, whatever
// name reaches it; the folder and name are checked for the contract's sake.
std::uint32_t File::DeleteIfNamedIn(const File& folder, std::u16string_view name) const {
  if (!IsEntryName(name)) return Win32Error::InvalidName;
  if (!IsValid() || !folder.IsValid()) return Win32Error::InvalidParameter;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(ToHandle(handle_), FileDispositionInfo, &disposition, sizeof disposition)) {
    return LastError();
  }
  return Win32Error::Success;
}

std::uint32_t File::WriteAll(std::string_view data) const {
  if (!IsValid()) return Win32Error::InvalidParameter;
  while (!data.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(ToHandle(handle_), data.data(), chunk, &written, nullptr)) return LastError();
    if (written == 0) return Win32Error::WriteFault;
    data.remove_prefix(written);
  }
  return Win32Error::Success;
}

std::uint32_t File::Flush() const {
  if (!IsValid()) return Win32Error::InvalidParameter;
  const auto info = HandleInformation(ToHandle(handle_));
  if (!info) return LastError();
  // A folder's entries are made durable by the written-through rename; a folder handle opened
  // for attributes cannot be flushed itself.
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Win32Error::Success;
  return FlushFileBuffers(ToHandle(handle_)) ? Win32Error::Success : LastError();
}

// Windows offers no request to start writing back one range: its cache manager's lazy writer
// already writes dirty pages out within about a second, so FlushFileBuffers is left little to do.
void File::StartWriteback(std::uint64_t, std::uint64_t) const {}

std::uint32_t File::SetAttributes(std::uint32_t attributes) const {
  if (!IsValid()) return Win32Error::InvalidParameter;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(ToHandle(handle_), FileBasicInfo, &basic, sizeof basic)) return LastError();
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!SetFileInformationByHandle(ToHandle(handle_), FileBasicInfo, &basic, sizeof basic)) return LastError();
  return Win32Error::Success;
}

}  // namespace Platform
