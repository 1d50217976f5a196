/*
 * Reads a disk file into a string, capped at maxBytes. It returns nullopt for an unusable path, a
 * failed open, a non-disk handle or a read error.
 */
#include "platform/WholeFile.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/WideText.h"

namespace Platform {

std::optional<std::string> ReadWholeFile(const std::u16string& path, std::size_t maxBytes) {
  if (!Win32::IsUsablePath(path)) return std::nullopt;
  const HANDLE file = CreateFileW(Win32::LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> content;
  LARGE_INTEGER size{};
  if (GetFileType(file) == FILE_TYPE_DISK) {
    // When the size is unknown, the cap alone sets the buffer size; a 10-byte file with maxBytes 4
    // gives 4.
    const std::size_t wanted = GetFileSizeEx(file, &size)
                                   ? std::min<std::size_t>(static_cast<std::size_t>(size.QuadPart), maxBytes)
                                   : maxBytes;
    std::string bytes(wanted, '\0');
    std::size_t filled = 0;
    bool failed = false;
    while (filled < bytes.size()) {
      DWORD got = 0;
      // ReadFile takes a DWORD count, so each read asks for at most 1 GiB.
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
      if (!ReadFile(file, bytes.data() + filled, chunk, &got, nullptr)) {
        failed = true;
        break;
      }
      // Zero bytes read means end of file, so a file that shrank keeps only what was read.
      if (got == 0) break;
      filled += got;
    }
    if (!failed) {
      bytes.resize(filled);
      content = std::move(bytes);
    }
  }
  CloseHandle(file);
  return content;
}

}  // namespace Platform
