// The dialog backend without a screen. A modal run hands the live dialog to the driver that
// the test or the stand-in host installed; the driver reads what the dialog shows, acts as the
// user (typing, clicking, choosing, timers, draw requests) and ends it. Message boxes are
// recorded and answered by a configurable rule. Window creation can be made to fail.
//
// One instance per process, used from the UI thread only.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/DialogBackend.h"

namespace Platform::Ui {

struct DialogMessageBox {
  WindowHandle owner;
  std::u16string text;
  std::u16string caption;
  unsigned flags;
  int answer;
};

class HeadlessBackend final : public DialogBackend {
 public:
  using Driver = DialogDriver;
  using MessageBoxAnswer = std::function<int(const DialogMessageBox&)>;

  static HeadlessBackend& Instance();

  // Without a driver a dialog is closed as soon as it runs. When the driver returns and the
  // dialog is still open, it gets the close command; a dialog that ignores even that is ended
  // with Cancel (counted in ForcedEnds).
  void SetDriver(Driver driver) override { driver_ = std::move(driver); }
  // Without a rule a message box gets its first button (OK, or Yes for the Yes/No kinds).
  void SetMessageBoxAnswer(MessageBoxAnswer answer) { messageBoxAnswer_ = std::move(answer); }
  const std::vector<DialogMessageBox>& MessageBoxes() const { return messageBoxes_; }
  void FailNextWindowCreations(int count) { creationFailures_ = count; }
  // A window that dialogs can be owned by (and centred over).
  WindowHandle AddWindow(const PixelRect& rect);
  void SetWorkArea(const PixelRect& rect) { workArea_ = rect; }
  void SetScreenDpi(int dpi) { screenDpi_ = dpi; }
  // Without a device context the dialogs fall back to 96 dots per inch.
  void SetDeviceContextAvailable(bool available) { deviceContextAvailable_ = available; }
  int ForcedEnds() const { return forcedEnds_; }
  int DialogsRun() const { return dialogsRun_; }
  // Back to the defaults: no driver, no windows, no records, 96 dots per inch.
  void Reset();

  std::optional<WindowHandle> CreateDialogWindow(Dialog& dialog, WindowHandle owner) override;
  void RunModalLoop(Dialog& dialog) override;
  void DestroyDialogWindow(Dialog& dialog) override;
  // Timers elapse when the driver says so (Dialog::DeliverTimer); the dialog keeps their periods.
  void StartTimer(Dialog&, int, unsigned) override {}
  void StopTimer(Dialog&, int) override {}
  int ShowMessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                     unsigned flags) override;
  std::optional<PixelRect> WindowRect(WindowHandle window) const override;
  void MoveWindow(WindowHandle window, const PixelRect& rect) override;
  PixelRect WorkArea() const override { return workArea_; }
  int ScreenDpi() const override { return screenDpi_; }
  std::optional<int> DeviceContextDpi(WindowHandle window) const override;

 private:
  friend class ScopedDialogDriver;
  HeadlessBackend() = default;

  Driver driver_;
  MessageBoxAnswer messageBoxAnswer_;
  std::vector<DialogMessageBox> messageBoxes_;
  std::map<WindowHandle, PixelRect> windows_;
  WindowHandle nextWindow_ = 0x10000;
  PixelRect workArea_{0, 0, 1920, 1040};
  int screenDpi_ = 96;
  bool deviceContextAvailable_ = true;
  int creationFailures_ = 0;
  int forcedEnds_ = 0;
  int dialogsRun_ = 0;
};

// Installs a driver for the current scope and restores the previous one after it.
class ScopedDialogDriver {
 public:
  explicit ScopedDialogDriver(HeadlessBackend::Driver driver);
  ~ScopedDialogDriver();
  ScopedDialogDriver(const ScopedDialogDriver&) = delete;
  ScopedDialogDriver& operator=(const ScopedDialogDriver&) = delete;

 private:
  HeadlessBackend::Driver previous_;
};

}  // namespace Platform::Ui
