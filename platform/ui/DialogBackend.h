// What the dialog framework needs from a window system: dialog windows and their modal loop,
// timers, message boxes, window positions and the screen's dots per inch. The headless backend
// is the default; a window backend (Win32Backend on Windows) replaces it through
// SetDialogBackend.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace Platform::Ui {

using WindowHandle = std::uintptr_t;  // 0: no window

// Message box flags and answers, with the system's values.
namespace MessageBoxFlags {
inline constexpr unsigned Ok = 0x0;
inline constexpr unsigned YesNo = 0x4;
inline constexpr unsigned IconError = 0x10;
inline constexpr unsigned IconQuestion = 0x20;
inline constexpr unsigned IconWarning = 0x30;
}  // namespace MessageBoxFlags

class Dialog;

// Acts on a running dialog as its user would, from inside the modal loop.
using DialogDriver = std::function<void(Dialog&)>;

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;

  // The driver runs once in every modal loop, when the dialog is ready; null removes it.
  virtual void SetDriver(DialogDriver driver) = 0;

  // A window for the dialog; nothing when it cannot be created.
  virtual std::optional<WindowHandle> CreateDialogWindow(Dialog& dialog, WindowHandle owner) = 0;
  // Returns once the dialog has ended.
  virtual void RunModalLoop(Dialog& dialog) = 0;
  virtual void DestroyDialogWindow(Dialog& dialog) = 0;
  // The dialog hears about an elapsed period through Dialog::DeliverTimer.
  virtual void StartTimer(Dialog& dialog, int timerId, unsigned periodMilliseconds) = 0;
  virtual void StopTimer(Dialog& dialog, int timerId) = 0;
  virtual int ShowMessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                             unsigned flags) = 0;
  virtual std::optional<PixelRect> WindowRect(WindowHandle window) const = 0;
  virtual void MoveWindow(WindowHandle window, const PixelRect& rect) = 0;
  virtual PixelRect WorkArea() const = 0;
  // The dots per inch dialog units are converted with.
  virtual int ScreenDpi() const = 0;
  // The horizontal dots per inch of the window's device context; nothing without one.
  virtual std::optional<int> DeviceContextDpi(WindowHandle window) const = 0;
};

// Null restores the headless backend. The backend must outlive every dialog it runs.
void SetDialogBackend(DialogBackend* backend);
DialogBackend& CurrentDialogBackend();

}  // namespace Platform::Ui
