// One open dialog on a real window: the dialog procedure's side of Win32Backend. It keeps the
// dialog's controls (the framework's) and the child windows the dialog manager created from the
// resource equal, in both directions, and hands the window's messages to the dialog.
#pragma once

#include <windows.h>

#include <exception>
#include <map>

#include "platform/ui/Dialog.h"

namespace Platform::Ui {

class DialogWindow {
 public:
  explicit DialogWindow(Dialog& dialog) : dialog_(dialog) {}
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  // The dialog procedure of every dialog the backend creates; the creation parameter is the
  // DialogWindow.
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND Handle() const { return window_; }
  // The controls' state to the windows.
  void Push();
  // What a message handler of the dialog threw; the modal loop ends and rethrows it.
  std::exception_ptr Failure() const { return failure_; }

 private:
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnCommand(int id, int notifyCode);
  INT_PTR OnNotify(const NMHDR& header);
  INT_PTR OnDrawItem(const DRAWITEMSTRUCT& draw);
  // What the user changed in the windows, to the controls; the dialog hears nothing of it.
  void PullInput();
  // The list's selection and focus as the user left them, to the list control; it tells the
  // dialog, as the system's list view does.
  void PullListSelection(int listId);

  void PushControl(const ControlTemplate& control);
  void PushComboBox(HWND window, ComboBoxControl& combo);
  void PushListView(HWND window, ListViewControl& list);

  Dialog& dialog_;
  HWND window_ = nullptr;
  // While the windows are being set from the controls, their notifications are our own echo.
  bool pushing_ = false;
  // Repaint requests of owner-drawn controls already passed on, by control id.
  std::map<int, int> repaintsPassed_;
  std::exception_ptr failure_;
};

}  // namespace Platform::Ui
