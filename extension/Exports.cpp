// The library's three entry points, with C linkage: the host finds, creates and deletes the
// extension through them.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>

#include "extension/DIDozIdadar.h"
#include "extension/ExtensionInfo.h"
#include "platform/ui/Module.h"
#include "platform/ui/WindowBackend.h"

#ifdef _WIN32
#define QM_EXPORT extern "C" __declspec(dllexport)
#else
#define QM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Whatever host loads the extension, its dialogs are real windows where the system has them;
// the host has no part in it. Done at the first plugin's creation rather than at load, where
// the loader's lock forbids creating windows.
void InstallDialogWindows() {
  Platform::Ui::InstallLibraryWindowBackend();
}

}  // namespace

QM_EXPORT bool GetExtensionInfo(int flag, ExtensionInfoRecord* record) {
  if (flag != 0 || record == nullptr) return false;
  Extension::FillExtensionInfo(*record);
  return true;
}

QM_EXPORT Quillmoor::SDK::IPluginInterface* Create(int flag) {
  if (flag != 0) return nullptr;
  try {
    InstallDialogWindows();
    return new DIDozIdadar();
  } catch (...) {
    return nullptr;
  }
}

QM_EXPORT bool Delete(Quillmoor::SDK::IPluginInterface* plugin, int flag) {
  if (plugin == nullptr || flag != 0) return false;
  DIDozIdadar* extension = DIDozIdadar::FromInterface(plugin);
  if (extension == nullptr) return false;
  delete extension;
  return true;
}

// The dialog framework records the thread that loaded the library and tracks the dialogs being
// created; it is set up when the library is loaded and torn down when it is unloaded. On
// Windows it also records the library itself, which holds the dialog resources.
#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Platform::Ui::AttachModule(reinterpret_cast<std::uintptr_t>(instance));
  if (reason == DLL_PROCESS_DETACH) Platform::Ui::DetachModule();
  return TRUE;
}
#else
__attribute__((constructor)) static void AttachExtension() {
  Platform::Ui::AttachModule();
}
__attribute__((destructor)) static void DetachExtension() {
  Platform::Ui::DetachModule();
}
#endif
