// A user at the desktop, for the stand-in host and the tests of the real dialogs: runs on a
// thread of its own while the UI thread sits in a dialog's modal loop, finds windows by caption,
// and reads and operates controls only through window messages, as an automation tool would.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace DesktopUser {

inline constexpr std::chrono::seconds kPatience{10};

// Polls until the condition holds or the patience runs out; returns the condition's last value.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience);

// The visible dialog window with this caption; null when none showed up in time.
HWND WaitForDialog(const std::wstring& caption);

std::wstring Text(HWND window);
std::wstring ItemText(HWND dialog, int id);
bool IsItemEnabled(HWND dialog, int id);
bool IsChecked(HWND dialog, int id);
LONG_PTR Style(HWND dialog, int id);
// Replaces an edit's text as typing would: the dialog hears the change.
void TypeText(HWND dialog, int id, const std::wstring& text);
// Presses a button without waiting for what the click starts (it may open a message box).
void Click(HWND dialog, int id);
// Picks a drop-down entry as the user does: the list changes and tells the dialog.
void Choose(HWND dialog, int id, int index);

int ComboCount(HWND dialog, int id);
std::wstring ComboEntry(HWND dialog, int id, int index);
int ComboSelection(HWND dialog, int id);

int ListRowCount(HWND dialog, int id);
std::wstring ListCell(HWND dialog, int id, int row, int column);
int ListColumnCount(HWND dialog, int id);
std::wstring ListColumnCaption(HWND dialog, int id, int column);
int ListColumnWidth(HWND dialog, int id, int column);
int ListSelectedRow(HWND dialog, int id);
void SelectListRow(HWND dialog, int id, int row);
// The number the program attached to the row (its item data).
LPARAM ListRowData(HWND dialog, int id, int row);
void SetChecked(HWND dialog, int id, bool checked);

// The window's pixels as the screen shows them, top row first, one 0x00RRGGBB value each.
struct ScreenPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};
std::optional<ScreenPixels> CaptureWindow(HWND window);

// The texts of a window's static children (a message box's message is one of them).
std::vector<std::wstring> StaticTexts(HWND window);

// What the screen shows of the window, frame included, as a 24-bit BMP file, taken once the
// window has finished painting.
bool SaveScreenshot(HWND window, const std::wstring& path);

// Runs `user` on its own thread while `ui` runs on this one; when the user is done it makes
// sure the UI thread's modal loop ends (WM_QUIT when a dialog was never found or left open).
void RunWithUser(const std::function<void()>& ui, const std::function<void()>& user);

}  // namespace DesktopUser
