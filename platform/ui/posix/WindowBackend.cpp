/*
 * No window system here: no backend is created or installed.
 */
#include "platform/ui/WindowBackend.h"

namespace Platform::Ui {

std::unique_ptr<DialogBackend> CreateWindowBackend() {
  return nullptr;
}

bool InstallLibraryWindowBackend() {
  return false;
}

}  // namespace Platform::Ui
