/*
 * Loads the extension's shared library and resolves its GetExtensionInfo, Create and Delete entry
 * points. It hands out the plugin in a smart pointer whose deleter calls Delete through this
 * object, so the library must outlive every plugin it creates. The library path comes from the
 * program's own folder or from a given folder.
 */
#include "host/ExtensionLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <stdexcept>

namespace QMHost {
namespace {

template <typename Function>
Function Resolve(void* handle, const char* name) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("the extension does not export ") + name);
  return reinterpret_cast<Function>(symbol);
}

}  // namespace

ExtensionLibrary::ExtensionLibrary(const std::string& path) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a first call. RTLD_LOCAL keeps the
  // extension's symbols out of lookups made for other libraries.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("cannot load the extension: ") + dlerror());
  try {
    getInfo_ = Resolve<GetInfoFunction>(handle_, "GetExtensionInfo");
    create_ = Resolve<CreateFunction>(handle_, "Create");
    delete_ = Resolve<DeleteFunction>(handle_, "Delete");
  } catch (...) {
    dlclose(handle_);
    throw;
  }
}

ExtensionLibrary::~ExtensionLibrary() {
  dlclose(handle_);
}

ExtensionLibrary::PluginPtr ExtensionLibrary::CreatePlugin() const {
  Quillmoor::SDK::IPluginInterface* plugin = Create(0);
  if (plugin == nullptr) throw std::runtime_error("the extension refused to create its plugin");
  return PluginPtr(plugin, [this](Quillmoor::SDK::IPluginInterface* p) { Delete(p, 0); });
}

std::string ExtensionLibrary::DefaultPath() {
  char self[PATH_MAX] = {};
  // readlink writes no terminator, so its returned length is used. On failure the folder is empty
  // and only the bare file name is returned.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
  folder = folder.substr(0, folder.rfind('/') + 1);
  return folder + FileName();
}

const char* ExtensionLibrary::FileName() {
  return "libqmwebaccess.so";
}

std::string ExtensionLibrary::PathIn(const std::string& folder) {
  std::string path = std::filesystem::absolute(folder).lexically_normal().string();
  // Guarantees exactly one separator before the file name.
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path + FileName();
}

}  // namespace QMHost
