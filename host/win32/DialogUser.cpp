// The dialogs as real windows that the extension library created from its own resources; the
// user works in them from a thread of its own, through window messages only, while this
// program's UI thread runs the dialog's modal loop inside the extension.
#include <windows.h>

#include <chrono>

#include "host/DialogUser.h"
#include "host/win32/DesktopUser.h"
#include "platform/ui/PixelCanvas.h"

namespace QMHost {
namespace {

// Copies each UTF-16 code unit into a wchar_t one for one; on Windows wchar_t is 16 bits wide, so
// surrogate pairs pass through unchanged.
std::wstring Wide(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}

// The reverse copy, unit for unit, of what a window message returned.
std::u16string Narrowed(const std::wstring& text) {
  return std::u16string(text.begin(), text.end());
}

// Screen pixels darker than this are the code's black modules.
constexpr std::uint32_t kDarkThreshold = 128;

// Averages the three channels; for example 0x00404040 averages 64 and is dark, while 0x00808080
// averages 128 and counts as light.
bool IsDark(std::uint32_t rgb) {
  const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return (r + g + b) / 3 < kDarkThreshold;
}

// Binds one dialog window to the DialogUser interface. Every call goes through DesktopUser's
// message-based helpers, on the user's thread, never on the UI thread.
class Win32DialogUser final : public DialogUser {
 public:
  explicit Win32DialogUser(HWND dialog) : dialog_(dialog) {}

  void TypeText(int id, const std::u16string& text) override { DesktopUser::TypeText(dialog_, id, Wide(text)); }
  void SetChecked(int id, bool checked) override { DesktopUser::SetChecked(dialog_, id, checked); }
  // A disabled button is not clicked, and the false result lets the caller tell that apart from a
  // press.
  bool Press(int id) override {
    if (!DesktopUser::IsItemEnabled(dialog_, id)) return false;
    DesktopUser::Click(dialog_, id);
    return true;
  }
  // True once the window is destroyed or hidden within five seconds of the click; false when it is
  // still showing.
  bool Close(int id) override {
    DesktopUser::Click(dialog_, id);
    return DesktopUser::WaitUntil([&] { return IsWindow(dialog_) == FALSE || IsWindowVisible(dialog_) == FALSE; },
                                  std::chrono::seconds(5));
  }
  std::u16string ItemText(int id) override { return Narrowed(DesktopUser::ItemText(dialog_, id)); }

  int ComboCount(int id) override { return DesktopUser::ComboCount(dialog_, id); }
  std::u16string ComboEntry(int id, int index) override {
    return Narrowed(DesktopUser::ComboEntry(dialog_, id, index));
  }
  void Choose(int id, int index) override { DesktopUser::Choose(dialog_, id, index); }

  int ListRowCount(int id) override { return DesktopUser::ListRowCount(dialog_, id); }
  int ListColumnCount(int id) override { return DesktopUser::ListColumnCount(dialog_, id); }
  std::u16string ListCell(int id, int row, int column) override {
    return Narrowed(DesktopUser::ListCell(dialog_, id, row, column));
  }
  std::uint64_t ListRowData(int id, int row) override {
    return static_cast<std::uint64_t>(DesktopUser::ListRowData(dialog_, id, row));
  }
  void SelectListRow(int id, int row) override { DesktopUser::SelectListRow(dialog_, id, row); }

  // Repaints the control, captures its screen pixels, turns each one into pure black or white on a
  // canvas, and hands that canvas to QrModules::FromCanvas. Nothing comes back when there is no
  // such control or the capture fails.
  std::optional<QrModules> ReadQrCode(int id) override {
    HWND control = GetDlgItem(dialog_, id);
    if (control == nullptr) return std::nullopt;
    // Marks the whole control for repainting, with its background erased, before it is captured.
    InvalidateRect(control, nullptr, TRUE);
    const std::optional<DesktopUser::ScreenPixels> screen = DesktopUser::CaptureWindow(control);
    if (!screen) return std::nullopt;
    Platform::Ui::PixelCanvas canvas(screen->width, screen->height);
    // White first, so that every pixel not set dark below stays white.
    canvas.FillRect({0, 0, screen->width, screen->height}, Platform::Ui::StockBrush::White);
    for (int y = 0; y < screen->height; ++y) {
      for (int x = 0; x < screen->width; ++x) {
        // The pixels are row-major, top row first, so for example pixel (3, 2) of a 10-wide
        // capture sits at index 23.
        const std::uint32_t pixel = screen->pixels[static_cast<std::size_t>(y * screen->width + x)];
        if (IsDark(pixel)) canvas.FillRect({x, y, x + 1, y + 1}, Platform::Ui::StockBrush::Black);
      }
    }
    return QrModules::FromCanvas(canvas);
  }

 private:
  HWND dialog_;
};

}  // namespace

// The command runs on this thread and enters the dialog's modal loop. The user thread waits for a
// window with the caption and only then calls `user`. RunWithUser ends the modal loop whether or
// not the dialog was found.
void RunDialogCommand(const std::u16string& caption, const std::function<void()>& command,
                      const std::function<void(DialogUser&)>& user) {
  DesktopUser::RunWithUser(command, [&] {
    HWND dialog = DesktopUser::WaitForDialog(Wide(caption));
    // No dialog appeared in time, so `user` is never called.
    if (dialog == nullptr) return;
    Win32DialogUser person(dialog);
    user(person);
  });
}

}  // namespace QMHost
