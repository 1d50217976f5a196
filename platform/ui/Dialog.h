// A modal dialog built from a template. A dialog class derives from Dialog and handles what
// its window receives — initialisation, commands, timers, notifications, owner-draw requests,
// destruction — in the virtual operations below; the framework dispatches to them.
//
// The same object is what a driver sees while the dialog runs: controls by id, the user's
// actions (through the controls, or commands, timers and draw requests sent here), and
// EndDialog. Controls exist only while the dialog is open; results are read from the derived
// class afterwards. Everything runs on the UI thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ComboBoxControl.h"
#include "platform/ui/Control.h"
#include "platform/ui/DialogBackend.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ListViewControl.h"
#include "platform/ui/PixelCanvas.h"

namespace Platform::Ui {

class Dialog : private ControlHost {
 public:
  explicit Dialog(DialogTemplate dialogTemplate);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog until a handler ends it and returns the end code; nothing when the
  // framework could not prepare the dialog or its window could not be created.
  std::optional<int> RunModal(WindowHandle owner = 0);
  void EndDialog(int code);

  const DialogTemplate& Template() const { return template_; }
  bool IsOpen() const { return window_ != 0; }
  WindowHandle Window() const { return window_; }
  WindowHandle Owner() const { return owner_; }
  // The dialog's client area on the screen, and its size, in pixels.
  PixelRect WindowRect() const;
  PixelSize ClientSize() const { return size_; }
  bool HasEnded() const { return endCode_.has_value(); }

  // Controls of the open dialog; asking for an id the template lacks (or for the wrong kind of
  // control) is a programming error and throws std::logic_error.
  Control& Item(int id);
  const Control& Item(int id) const;
  ListViewControl& ListView(int id);
  ComboBoxControl& ComboBox(int id);
  bool HasItem(int id) const;
  int FocusedItem() const { return focusedItem_; }

  // Messages as the window system delivers them.
  void SendCommand(int id, int notifyCode = Notification::ButtonClicked);
  void DeliverTimer(int timerId);
  // A draw request for an owner-drawn control; returns whether the dialog drew it.
  bool DeliverDrawItem(const DrawItem& item);
  // The Escape key: the Cancel command, with or without a Cancel button.
  void PressEscape();
  // The Enter key: the default push button's command when it is enabled, else nothing.
  void PressEnter();
  // The window's close box: the Cancel command.
  void Close() { PressEscape(); }
  // Asks the dialog to draw an owner-drawn control into a fresh canvas of the control's size
  // (or of the given size, with the given item rectangle). Nothing when the control is not
  // owner-drawn or the dialog did not handle the request.
  std::optional<PixelCanvas> RenderItem(int id);
  std::optional<PixelCanvas> RenderItem(int id, const PixelRect& itemRect, int canvasWidth, int canvasHeight);

  bool IsTimerSet(int timerId) const { return timers_.contains(timerId); }
  std::optional<unsigned> TimerPeriod(int timerId) const;

 protected:
  // Centres the dialog over its owner (over the work area without one), kept on the screen.
  void CenterWindow();
  void SetTimer(int timerId, unsigned periodMilliseconds);
  void KillTimer(int timerId);
  // A message box owned by this dialog; returns the button pressed.
  int ShowMessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags);
  // The horizontal dots per inch of the dialog's device context; nothing without one.
  std::optional<int> DeviceContextDpi() const;

  // Return true to let the framework give the focus to the first control that takes it.
  virtual bool OnInitDialog() { return true; }
  // Each returns whether the dialog handled the message.
  virtual bool OnCommand(int id, int notifyCode);
  virtual bool OnTimer(int timerId);
  virtual bool OnNotify(int controlId, int code);
  virtual bool OnDrawItem(const DrawItem& item);
  virtual void OnDestroy() {}

 private:
  void ControlCommand(int controlId, int notifyCode) override { SendCommand(controlId, notifyCode); }
  void ControlNotify(int controlId, int code) override;
  void CreateControls(DialogBaseUnits base);
  Control* FindItem(int id) const;
  void FocusFirstControl();
  void Destroy();

  DialogTemplate template_;
  WindowHandle window_ = 0;
  WindowHandle owner_ = 0;
  PixelSize size_{};
  std::vector<std::unique_ptr<Control>> controls_;  // template order
  std::map<int, unsigned> timers_;
  std::optional<int> endCode_;
  int focusedItem_ = kNoControlId;
};

}  // namespace Platform::Ui
