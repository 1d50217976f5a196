// The window system's dialog backend, for a program or a library that shows the dialogs to a
// user.
#pragma once

#include <memory>

#include "platform/ui/DialogBackend.h"

namespace Platform::Ui {

// A backend on real windows when this process can show them (Windows with a desktop; under
// Wine, an X display); null otherwise, and always on Linux, where the dialogs stay headless.
// The process becomes aware of the display's dots per inch, so that the dialogs are laid out at
// the device's resolution rather than drawn at 96 and scaled up as a picture. For programs.
std::unique_ptr<DialogBackend> CreateWindowBackend();

// For a library loaded by a host: puts a backend on real windows in place, once, for the rest
// of the library's life, when the process can show windows, and leaves the process's dots per
// inch awareness to the host. True when the dialogs are real windows.
bool InstallLibraryWindowBackend();

}  // namespace Platform::Ui
