// File facts in the model's vocabulary: Win32 attribute bits, FILETIME values and Win32 error
// numbers, from the Win32 calls on Windows and mapped from POSIX calls elsewhere. A symbolic
// link is reported, not followed: it carries the reparse-point bit (plus the directory bit when
// it points at a folder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

namespace FileAttribute {
inline constexpr std::uint32_t ReadOnly = 0x1;
inline constexpr std::uint32_t Hidden = 0x2;
inline constexpr std::uint32_t Directory = 0x10;
inline constexpr std::uint32_t Archive = 0x20;
inline constexpr std::uint32_t Normal = 0x80;
inline constexpr std::uint32_t Temporary = 0x100;
inline constexpr std::uint32_t ReparsePoint = 0x400;
}  // namespace FileAttribute

namespace Win32Error {
inline constexpr std::uint32_t Success = 0;
inline constexpr std::uint32_t FileNotFound = 2;
inline constexpr std::uint32_t PathNotFound = 3;
inline constexpr std::uint32_t AccessDenied = 5;
inline constexpr std::uint32_t NoMoreFiles = 18;
inline constexpr std::uint32_t WriteFault = 29;
inline constexpr std::uint32_t FileExists = 80;
inline constexpr std::uint32_t InvalidParameter = 87;
inline constexpr std::uint32_t DiskFull = 112;
inline constexpr std::uint32_t InvalidName = 123;
inline constexpr std::uint32_t DirNotEmpty = 145;
inline constexpr std::uint32_t AlreadyExists = 183;
inline constexpr std::uint32_t FilenameTooLong = 206;
inline constexpr std::uint32_t Directory = 267;
inline constexpr std::uint32_t OperationAborted = 995;
}  // namespace Win32Error

// 100 ns units since 1601-01-01 UTC.
using FileTime = std::uint64_t;

struct FileAttributeData {
  std::uint32_t attributes = 0;
  FileTime creationTime = 0;
  FileTime lastAccessTime = 0;
  FileTime lastWriteTime = 0;
  std::uint64_t size = 0;
};

struct AttributeQuery {
  std::optional<FileAttributeData> data;
  std::uint32_t error = Win32Error::Success;  // set when data is empty
};

// Attributes of the path itself (links not followed). Fails for a missing or unreadable path.
AttributeQuery QueryFileAttributes(std::u16string_view path);

#ifndef _WIN32
// The POSIX mapping's helpers; Windows takes the model's paths, errors and times as they are.

// The UTF-8 bytes the kernel sees for a model path; empty when the path is not valid UTF-16.
std::optional<std::string> NativePath(std::u16string_view path);

// Maps an errno value to the Win32 error number the model reports.
std::uint32_t Win32ErrorFromErrno(int error);

FileTime FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds);
#endif

// The platform's path separator.
#ifdef _WIN32
inline constexpr char16_t kPathSeparator = u'\\';
#else
inline constexpr char16_t kPathSeparator = u'/';
#endif

}  // namespace Platform
