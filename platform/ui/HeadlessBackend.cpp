/*
 * Chooses the process-wide dialog backend and implements an in-memory one that needs no window
 * system. Windows are rectangles in a map keyed by handle, and message boxes are recorded and
 * answered by a callback or a default. The modal loop runs the driver once and then forces an end
 * if the dialog is still running.
 */
#include "platform/ui/HeadlessBackend.h"

#include "platform/ui/Control.h"
#include "platform/ui/Dialog.h"

namespace Platform::Ui {

namespace {

// Null means the headless instance is used; SetDialogBackend only stores the pointer it is given.
DialogBackend* installedBackend = nullptr;

int FirstButton(unsigned flags) {
  // Maps the low four bits of the flags to a fixed answer; any value not listed answers Ok.
  switch (flags & 0xFu) {
    case 2:
      return 3;  // Abort, Retry, Ignore
    case 3:      // Yes, No, Cancel
    case 4:
      return 6;  // Yes, No
    case 5:
      return 4;  // Retry, Cancel
    case 6:
      return CommandId::Cancel;
    default:
      return CommandId::Ok;
  }
}

}  // namespace

void SetDialogBackend(DialogBackend* backend) {
  installedBackend = backend;
}

DialogBackend& CurrentDialogBackend() {
  return installedBackend != nullptr ? *installedBackend : HeadlessBackend::Instance();
}

HeadlessBackend& HeadlessBackend::Instance() {
  static HeadlessBackend backend;
  return backend;
}

void HeadlessBackend::Reset() {
  driver_ = nullptr;
  messageBoxAnswer_ = nullptr;
  messageBoxes_.clear();
  windows_.clear();
  workArea_ = {0, 0, 1920, 1040};
  screenDpi_ = 96;
  deviceContextAvailable_ = true;
  creationFailures_ = 0;
  forcedEnds_ = 0;
  dialogsRun_ = 0;
}

WindowHandle HeadlessBackend::AddWindow(const PixelRect& rect) {
  const WindowHandle window = nextWindow_++;
  windows_[window] = rect;
  return window;
}

std::optional<WindowHandle> HeadlessBackend::CreateDialogWindow(Dialog& dialog, WindowHandle) {
  // Each queued failure absorbs one creation attempt, so two failures make the next two RunModal
  // calls return nothing.
  if (creationFailures_ > 0) {
    --creationFailures_;
    return std::nullopt;
  }
  const PixelSize size = dialog.ClientSize();
  return AddWindow({0, 0, size.width, size.height});
}

void HeadlessBackend::RunModalLoop(Dialog& dialog) {
  ++dialogsRun_;
  // A copy, so that a driver may replace itself while it runs.
  if (Driver driver = driver_) driver(dialog);
  if (dialog.HasEnded()) return;
  // Close sends the Cancel command; a dialog whose OnCommand ignores it is ended with Cancel
  // directly and counted as forced.
  dialog.Close();
  if (dialog.HasEnded()) return;
  ++forcedEnds_;
  dialog.EndDialog(CommandId::Cancel);
}

void HeadlessBackend::DestroyDialogWindow(Dialog& dialog) {
  windows_.erase(dialog.Window());
}

int HeadlessBackend::ShowMessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                                    unsigned flags) {
  DialogMessageBox box{owner, text, caption, flags, 0};
  // A custom answer callback sees the box while its answer is still 0.
  box.answer = messageBoxAnswer_ ? messageBoxAnswer_(box) : FirstButton(flags);
  messageBoxes_.push_back(box);
  return box.answer;
}

std::optional<PixelRect> HeadlessBackend::WindowRect(WindowHandle window) const {
  const auto it = windows_.find(window);
  return it == windows_.end() ? std::nullopt : std::optional<PixelRect>(it->second);
}

void HeadlessBackend::MoveWindow(WindowHandle window, const PixelRect& rect) {
  const auto it = windows_.find(window);
  if (it != windows_.end()) it->second = rect;
}

std::optional<int> HeadlessBackend::DeviceContextDpi(WindowHandle) const {
  return deviceContextAvailable_ ? std::optional<int>(screenDpi_) : std::nullopt;
}

ScopedDialogDriver::ScopedDialogDriver(HeadlessBackend::Driver driver) {
  HeadlessBackend& backend = HeadlessBackend::Instance();
  // The previous driver is kept and restored by the destructor, so nested scopes unwind in order.
  previous_ = std::move(backend.driver_);
  backend.SetDriver(std::move(driver));
}

ScopedDialogDriver::~ScopedDialogDriver() {
  HeadlessBackend::Instance().SetDriver(std::move(previous_));
}

}  // namespace Platform::Ui
