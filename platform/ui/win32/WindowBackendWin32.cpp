/*
 * Creates a Win32Backend only where a display is available, marking the process DPI-aware first.
 */
#include <windows.h>

#include "platform/ui/WindowBackend.h"
#include "platform/ui/win32/Win32Backend.h"

namespace Platform::Ui {

std::unique_ptr<DialogBackend> CreateWindowBackend() {
  if (!Win32Backend::DisplayAvailable()) return nullptr;
  SetProcessDPIAware();
  return std::make_unique<Win32Backend>();
}

}  // namespace Platform::Ui
