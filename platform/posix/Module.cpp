#include "platform/Module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/FileAttributes.h"
#include "platform/Text.h"

namespace Platform {

std::u16string ModulePathOf(const void* codeAddress) {
  Dl_info info{};
  if (dladdr(codeAddress, &info) == 0 || info.dli_fname == nullptr) return {};
  // A program started by a relative name reports that name; make it absolute once.
  char resolved[PATH_MAX];
  const char* path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
  return Utf8ToUtf16Lenient(path);
}

std::u16string FolderOfPath(const std::u16string& path) {
  std::size_t end = path.rfind(kPathSeparator);
  if (end == std::u16string::npos) return {};
  while (end > 0 && path[end - 1] == kPathSeparator) --end;
  return end == 0 ? std::u16string(1, kPathSeparator) : path.substr(0, end);
}

}  // namespace Platform
