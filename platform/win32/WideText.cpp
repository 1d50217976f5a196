#include "platform/win32/WideText.h"

#include <windows.h>

#include "platform/FileAttributes.h"

namespace Platform::Win32 {
namespace {

constexpr std::u16string_view kLongPrefix = u"\\\\?\\";
constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";
// The longest path the system takes in the long form, terminating NUL included.
constexpr DWORD kFullPathBufferUnits = 32768;
// Most paths fit in the first buffer; a longer one is asked for again at the size it needs.
constexpr DWORD kFirstFullPathUnits = MAX_PATH;

bool IsLongOrDevicePath(std::wstring_view path) {
  return path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\");
}

}  // namespace

LongPathResult MakeLongPath(std::u16string_view path) {
  if (path.starts_with(kLongPrefix) || path.starts_with(kDevicePrefix)) return {Wide(path), Win32Error::Success};
  if (!IsUsablePath(path)) return {{}, Win32Error::InvalidName};
  const std::wstring given = Wide(path);
  std::wstring full(kFirstFullPathUnits, L'\0');
  DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size() && length < kFullPathBufferUnits) {
    // Too small: the length asked for counts the terminating NUL.
    full.assign(length, L'\0');
    length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0) return {{}, GetLastError()};
  if (length >= full.size()) return {{}, Win32Error::FilenameTooLong};
  full.resize(length);
  // "//./x" written with slashes becomes a device path only now.
  if (IsLongOrDevicePath(full)) return {std::move(full), Win32Error::Success};
  if (full.starts_with(L"\\\\")) return {L"\\\\?\\UNC\\" + full.substr(2), Win32Error::Success};
  return {L"\\\\?\\" + full, Win32Error::Success};
}

std::wstring LongPath(std::u16string_view path) {
  LongPathResult result = MakeLongPath(path);
  // The file call then fails on the path as given, with the system's own error.
  if (result.error != Win32Error::Success) return Wide(path);
  return std::move(result.path);
}

bool IsUsablePath(std::u16string_view path) {
  return !path.empty() && path.find(u'\0') == std::u16string_view::npos;
}

}  // namespace Platform::Win32
