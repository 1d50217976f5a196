// The Windows form of ExtensionLibrary: LoadLibraryW and GetProcAddress, as the host loads
// extensions.
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/ExtensionLibrary.h"
#include "platform/Text.h"

namespace QMHost {
namespace {

// LoadLibraryW needs UTF-16, so the UTF-8 path is converted leniently and copied into a wstring.
std::wstring Wide(const std::string& utf8) {
  const std::u16string text = Platform::Utf8ToUtf16Lenient(utf8);
  return std::wstring(text.begin(), text.end());
}

// Throws, naming the export, when the library lacks it. The cast goes through void* to reach the
// function-pointer type.
template <typename Function>
Function Resolve(HMODULE module, const char* name) {
  const FARPROC symbol = GetProcAddress(module, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("the extension does not export ") + name);
  return reinterpret_cast<Function>(reinterpret_cast<void*>(symbol));
}

}  // namespace

// Any missing export makes the constructor throw. A destructor does not run for a constructor that
// throws, so the module is freed here before rethrowing.
ExtensionLibrary::ExtensionLibrary(const std::string& path) {
  const HMODULE module = LoadLibraryW(Wide(path).c_str());
  if (module == nullptr) {
    throw std::runtime_error("cannot load the extension " + path + " (error " + std::to_string(GetLastError()) + ")");
  }
  handle_ = module;
  try {
    getInfo_ = Resolve<GetInfoFunction>(module, "GetExtensionInfo");
    create_ = Resolve<CreateFunction>(module, "Create");
    delete_ = Resolve<DeleteFunction>(module, "Delete");
  } catch (...) {
    FreeLibrary(module);
    throw;
  }
}

ExtensionLibrary::~ExtensionLibrary() {
  FreeLibrary(static_cast<HMODULE>(handle_));
}

// The deleter captures `this` and calls the library's own Delete. Every plugin must therefore be
// released before this object is destroyed, because the destructor unloads the library.
ExtensionLibrary::PluginPtr ExtensionLibrary::CreatePlugin() const {
  Quillmoor::SDK::IPluginInterface* plugin = Create(0);
  if (plugin == nullptr) throw std::runtime_error("the extension refused to create its plugin");
  return PluginPtr(plugin, [this](Quillmoor::SDK::IPluginInterface* p) { Delete(p, 0); });
}

// The running program's folder plus FileName; for example "C:\app\host.exe" gives
// "C:\app\qmwebaccess.dll".
std::string ExtensionLibrary::DefaultPath() {
  std::wstring self(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  // A zero length (failure) or a full buffer (a truncated name) empties the path, so only FileName
  // is returned.
  self.resize(length < self.size() ? length : 0);
  const std::size_t slash = self.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : self.substr(0, slash + 1);
  return Platform::Utf16ToUtf8Lenient(std::u16string(folder.begin(), folder.end())) + FileName();
}

const char* ExtensionLibrary::FileName() {
  return "qmwebaccess.dll";
}

// Makes the folder absolute and normalizes it, and adds a backslash when it does not already end
// in a separator; for example "ext" becomes "<current folder>\ext\qmwebaccess.dll".
std::string ExtensionLibrary::PathIn(const std::string& folder) {
  std::string path = std::filesystem::absolute(folder).lexically_normal().string();
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path.push_back('\\');
  return path + FileName();
}

}  // namespace QMHost
