// The window system's dialog backend, for a host program that shows the dialogs to a user.
#pragma once

#include <memory>

#include "platform/ui/DialogBackend.h"

namespace Platform::Ui {

// A backend on real windows when this process can show them (Windows with a desktop; under
// Wine, an X display); null otherwise, and always on Linux, where the dialogs stay headless.
// The process becomes aware of the display's dots per inch, so that the dialogs are laid out at
// the device's resolution rather than drawn at 96 and scaled up as a picture.
std::unique_ptr<DialogBackend> CreateWindowBackend();

}  // namespace Platform::Ui
