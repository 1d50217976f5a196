#include <windows.h>

#include "platform/Text.h"
#include "platform/win32/WideText.h"

namespace Platform {

// The system's ANSI code page. Single-byte code pages map every byte; should the call still
// fail, each byte keeps its value, so this never fails either.
std::u16string SingleByteToUtf16(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
  const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
  if (units <= 0) return WidenBytes(bytes);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), units) != units) return WidenBytes(bytes);
  return Win32::FromWide(wide);
}

}  // namespace Platform
