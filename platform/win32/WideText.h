// The model's UTF-16 text as the wide strings the Win32 calls take, and the long-path form the
// file calls are given so paths beyond MAX_PATH work.
#pragma once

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

// "\\?\" before a drive path, "\\?\UNC\" in place of the "\\" of a UNC path; anything else
// (already long, device paths, relative paths) unchanged. Nothing is normalised.
std::wstring LongPath(std::u16string_view path);

// A path the file calls can take: not empty and without NUL characters.
bool IsUsablePath(std::u16string_view path);

}  // namespace Platform::Win32
