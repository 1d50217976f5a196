#include "platform/win32/WideText.h"

namespace Platform::Win32 {

std::wstring LongPath(std::u16string_view path) {
  constexpr std::u16string_view kLongPrefix = u"\\\\?\\";
  constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";
  if (path.starts_with(kLongPrefix) || path.starts_with(kDevicePrefix)) return Wide(path);
  if (path.starts_with(u"\\\\")) return L"\\\\?\\UNC\\" + Wide(path.substr(2));
  if (path.size() >= 3 && path[1] == u':') return L"\\\\?\\" + Wide(path);
  return Wide(path);
}

bool IsUsablePath(std::u16string_view path) {
  return !path.empty() && path.find(u'\0') == std::u16string_view::npos;
}

}  // namespace Platform::Win32
