#include <windows.h>

#include <mutex>

#include "platform/ui/WindowBackend.h"
#include "platform/ui/win32/Win32Backend.h"

namespace Platform::Ui {

std::unique_ptr<DialogBackend> CreateWindowBackend() {
  if (!Win32Backend::DisplayAvailable()) return nullptr;
  SetProcessDPIAware();
  return std::make_unique<Win32Backend>();
}

bool InstallLibraryWindowBackend() {
  // Lives until the library is unloaded: a dialog may be open whenever the host calls in.
  static std::unique_ptr<DialogBackend> backend;
  static std::once_flag installed;
  std::call_once(installed, [] {
    if (!Win32Backend::DisplayAvailable()) return;
    backend = std::make_unique<Win32Backend>();
    SetDialogBackend(backend.get());
  });
  return backend != nullptr;
}

}  // namespace Platform::Ui
