#include "platform/Shell.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include "platform/win32/WideText.h"

namespace Platform {

// Only web addresses are handed on: the shell would run a program named by any other text.
bool OpenUrlInBrowser(const std::u16string& url) {
  if (!url.starts_with(u"http://") && !url.starts_with(u"https://")) return false;
  if (url.find(u'\0') != std::u16string::npos) return false;
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", Win32::Wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace Platform
