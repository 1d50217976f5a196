// Loads the extension library the way the host does: dlopen, then its three exports.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sdk/PluginInterface.h"

struct ExtensionInfoRecord;

namespace QMHost {

class ExtensionLibrary {
 public:
  // Throws std::runtime_error naming what failed when the library or an export is missing.
  explicit ExtensionLibrary(const std::string& path);
  ~ExtensionLibrary();
  ExtensionLibrary(const ExtensionLibrary&) = delete;
  ExtensionLibrary& operator=(const ExtensionLibrary&) = delete;

  bool GetExtensionInfo(int flag, ExtensionInfoRecord* record) const { return getInfo_(flag, record); }
  Quillmoor::SDK::IPluginInterface* Create(int flag) const { return create_(flag); }
  bool Delete(Quillmoor::SDK::IPluginInterface* plugin, int flag) const { return delete_(plugin, flag); }

  // The plugin created with flag 0, deleted through the library when the pointer goes.
  using PluginPtr =
      std::unique_ptr<Quillmoor::SDK::IPluginInterface, std::function<void(Quillmoor::SDK::IPluginInterface*)>>;
  PluginPtr CreatePlugin() const;

  // libqmwebaccess.so (qmwebaccess.dll) beside the running program.
  static std::string DefaultPath();
  // The library's file in `folder`, as a full path: the host loads extensions by full path
  // from a folder of their own.
  static std::string PathIn(const std::string& folder);
  static const char* FileName();

 private:
  using GetInfoFunction = bool (*)(int, ExtensionInfoRecord*);
  using CreateFunction = Quillmoor::SDK::IPluginInterface* (*)(int);
  using DeleteFunction = bool (*)(Quillmoor::SDK::IPluginInterface*, int);

  void* handle_ = nullptr;
  GetInfoFunction getInfo_ = nullptr;
  CreateFunction create_ = nullptr;
  DeleteFunction delete_ = nullptr;
};

}  // namespace QMHost
