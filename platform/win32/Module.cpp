#include "platform/Module.h"

#include <windows.h>

#include <string_view>

#include "platform/win32/WideText.h"

namespace Platform {
namespace {

constexpr DWORD kPathBufferUnits = 32768;

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// Length of the root name a folder path never gives up: a drive ("C:"), a long-path or device
// prefix with its drive, or a UNC server and share.
std::size_t RootLength(std::u16string_view path) {
  std::size_t root = 0;
  if (path.starts_with(u"\\\\?\\UNC\\")) {
    root = 8;
  } else if (path.starts_with(u"\\\\?\\") || path.starts_with(u"\\\\.\\")) {
    root = 4;
  } else if (path.starts_with(u"\\\\")) {
    root = 2;
  }
  if (path.size() >= root + 2 && path[root + 1] == u':') return root + 2;
  if (root == 8 || root == 2) {
    // \\server\share: both names belong to the root.
    const std::size_t server = path.find_first_of(u"\\/", root);
    if (server == std::u16string_view::npos) return path.size();
    const std::size_t share = path.find_first_of(u"\\/", server + 1);
    return share == std::u16string_view::npos ? path.size() : share;
  }
  return root;
}

}  // namespace

std::u16string ModulePathOf(const void* codeAddress) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(codeAddress), &module)) {
    return {};
  }
  std::wstring buffer(kPathBufferUnits, L'\0');
  const DWORD length = GetModuleFileNameW(module, buffer.data(), kPathBufferUnits);
  if (length == 0 || length >= kPathBufferUnits) return {};
  buffer.resize(length);
  return Win32::FromWide(buffer);
}

std::u16string FolderOfPath(const std::u16string& path) {
  const std::size_t root = RootLength(path);
  std::size_t end = path.size();
  while (end > root && !IsSeparator(path[end - 1])) --end;
  if (end <= root) return path.substr(0, root);
  while (end > root && IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

}  // namespace Platform
