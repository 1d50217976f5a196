// The model's UTF-16 text as the wide strings the Win32 calls take, and the long-path form the
// file calls are given so paths beyond MAX_PATH work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform::Win32 {

// wchar_t is a UTF-16 unit on Windows, so the model's text is passed on as it is.
inline std::wstring Wide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}
inline std::u16string FromWide(std::wstring_view text) {
  return std::u16string(text.begin(), text.end());
}

// The long-path form, made here only: every file call of this layer is given it (opening a
// shared file and its root, folders to list, uploads, attribute queries), and FullPathOf hands it
// out, so paths beyond MAX_PATH work. The path is made absolute by the system's own rules first
// (relative and drive-relative paths from the current folder, "/" read as "\\", "." and ".."
// resolved), since the long form itself switches all of that off; then "\\?\" goes before a
// drive path and "\\?\UNC\" in place of the "\\" of a UNC path. A path already in the long or
// the device form is taken as it is, dots and all. InvalidName for an empty path or one with a
// NUL character.
struct LongPathResult {
  std::wstring path;
  std::uint32_t error = 0;  // a Win32 error number; path is empty then
};
LongPathResult MakeLongPath(std::u16string_view path);
// MakeLongPath's path, or the path as given when it cannot be made, so that the file call
// fails with the system's own error.
std::wstring LongPath(std::u16string_view path);

// A path the file calls can take: not empty and without NUL characters.
bool IsUsablePath(std::u16string_view path);

}  // namespace Platform::Win32
