// The dialog framework on real Win32 windows. Dialogs are created from the dialog resources of
// the module the framework was attached with, by the system's dialog manager, and run in a
// modal loop of our own that disables their owner, as DialogBox does.
//
// The dialog classes keep working on their controls through the framework (Control,
// ComboBoxControl, ListViewControl); each open dialog has a DialogWindow that keeps its
// controls and the real child windows equal. After every message the dialog handled, the
// controls' state goes to the windows; before, what the user changed in the windows (typed
// text, check marks, chosen entries, the selected row, the scroll position) comes back. The
// windows' own notifications reach the dialog through the controls, so a dialog sees the same
// messages on both backends.
//
// One instance per process, used from the UI thread only.
#pragma once

#include <map>
#include <memory>

#include "platform/ui/DialogBackend.h"

namespace Platform::Ui {

class DialogWindow;

class Win32Backend final : public DialogBackend {
 public:
  Win32Backend();
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  // Whether this process can show windows to a user: its window station is visible and a
  // window can be created (under Wine, only with an X display).
  static bool DisplayAvailable();

  // The driver runs once the dialog is shown; what it leaves open is the user's to finish.
  void SetDriver(DialogDriver driver) override { driver_ = std::move(driver); }
  std::optional<WindowHandle> CreateDialogWindow(Dialog& dialog, WindowHandle owner) override;
  void RunModalLoop(Dialog& dialog) override;
  void DestroyDialogWindow(Dialog& dialog) override;
  void StartTimer(Dialog& dialog, int timerId, unsigned periodMilliseconds) override;
  void StopTimer(Dialog& dialog, int timerId) override;
  int ShowMessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                     unsigned flags) override;
  std::optional<PixelRect> WindowRect(WindowHandle window) const override;
  void MoveWindow(WindowHandle window, const PixelRect& rect) override;
  PixelRect WorkArea() const override;
  int ScreenDpi() const override;
  std::optional<int> DeviceContextDpi(WindowHandle window) const override;

 private:
  DialogDriver driver_;
  std::map<const Dialog*, std::unique_ptr<DialogWindow>> windows_;
};

}  // namespace Platform::Ui
