/*
 * Creates each dialog from its resource through the system's dialog manager, hands it a
 * DialogWindow as the creation parameter, and keeps that DialogWindow in windows_, keyed by the
 * Dialog, until DestroyDialogWindow erases it. RunModalLoop must come after CreateDialogWindow,
 * since it looks the window up with at(). It pushes the controls' state, shows the dialog with its
 * owner disabled, runs any driver, then pumps messages until the dialog ends or a handler fails.
 * Timers, message boxes, geometry and DPI queries go straight to the system calls.
 */
#include "platform/ui/win32/Win32Backend.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include "platform/ui/Dialog.h"
#include "platform/ui/Module.h"
#include "platform/ui/win32/DialogWindow.h"

namespace Platform::Ui {

namespace {

HWND Hwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(window);
}

// A handle that names no window (a host without a window for its panel) owns nothing.
HWND OwnerWindow(WindowHandle window) {
  // A nonzero handle whose window no longer exists is treated the same as zero.
  return window != 0 && IsWindow(Hwnd(window)) ? Hwnd(window) : nullptr;
}

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A modal dialog disables its owner for as long as it runs, as DialogBox does; the owner is
// enabled again before the dialog goes, so that it becomes the active window.
class DisabledOwner {
 public:
  explicit DisabledOwner(HWND dialog) : owner_(GetWindow(dialog, GW_OWNER)) {
    // Only an owner that was enabled is disabled and remembered, so the destructor never enables
    // an owner that something else had disabled.
    if (owner_ != nullptr && IsWindowEnabled(owner_)) {
      EnableWindow(owner_, FALSE);
    } else {
      owner_ = nullptr;
    }
  }
  ~DisabledOwner() {
    if (owner_ != nullptr) EnableWindow(owner_, TRUE);
  }
  DisabledOwner(const DisabledOwner&) = delete;
  DisabledOwner& operator=(const DisabledOwner&) = delete;

 private:
  HWND owner_;
};

}  // namespace

Win32Backend::Win32Backend() {
  // Registers the list-view and standard control classes, so dialog resources that name them can
  // be created.
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&classes);
}

Win32Backend::~Win32Backend() = default;

bool Win32Backend::DisplayAvailable() {
  USEROBJECTFLAGS flags{};
  // A window station known to be invisible rules out a display; if the query itself fails, the
  // probe window decides.
  if (GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, nullptr) &&
      (flags.dwFlags & WSF_VISIBLE) == 0) {
    return false;
  }
  // Creating and destroying a hidden 1x1 popup shows whether windows can be made at all.
  HWND probe =
      CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

std::optional<WindowHandle> Win32Backend::CreateDialogWindow(Dialog& dialog, WindowHandle owner) {
  const std::uintptr_t module = ResourceModule();
  // When no resource module was attached (ResourceModule returns 0), the executable's own module
  // supplies the resource.
  HINSTANCE instance = module != 0 ? reinterpret_cast<HINSTANCE>(module) : GetModuleHandleW(nullptr);
  auto window = std::make_unique<DialogWindow>(dialog);
  HWND handle = CreateDialogParamW(instance, MAKEINTRESOURCEW(dialog.Template().resourceId), OwnerWindow(owner),
                                   &DialogWindow::Procedure, reinterpret_cast<LPARAM>(window.get()));
  // On failure the unique_ptr frees the DialogWindow; moving it into the map keeps its address, so
  // the creation parameter stays valid.
  if (handle == nullptr) return std::nullopt;
  windows_[&dialog] = std::move(window);
  return reinterpret_cast<WindowHandle>(handle);
}

void Win32Backend::RunModalLoop(Dialog& dialog) {
  DialogWindow& window = *windows_.at(&dialog);
  HWND handle = window.Handle();
  // Pushed before showing, so the first paint already shows the controls' state.
  window.Push();
  // Held to the end of the function, so the owner is enabled again on every exit, the rethrow
  // included.
  const DisabledOwner disabledOwner(handle);
  ShowWindow(handle, SW_SHOWNORMAL);
  if (dialog.FocusedItem() != kNoControlId) SetFocus(GetDlgItem(handle, dialog.FocusedItem()));
  UpdateWindow(handle);
  if (driver_) {
    // A copy, so that a driver may replace itself while it runs.
    const DialogDriver driver = driver_;
    driver(dialog);
    // Pushes whatever the driver changed in the controls to the windows.
    window.Push();
  }

  MSG message;
  while (!dialog.HasEnded() && !window.Failure()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW returns -1 on error and 0 on WM_QUIT; both end the dialog as Cancel.
    if (got <= 0) {
      // The application is quitting: leave the quit message for the outer loop.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      dialog.EndDialog(CommandId::Cancel);
      break;
    }
    // Lets the dialog manager handle keyboard navigation such as Tab, arrows, Enter and Escape.
    if (IsDialogMessageW(handle, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The stored exception is rethrown here, on the caller's stack, once the loop has stopped.
  if (window.Failure()) std::rethrow_exception(window.Failure());
}

void Win32Backend::DestroyDialogWindow(Dialog& dialog) {
  const auto it = windows_.find(&dialog);
  if (it == windows_.end()) return;
  HWND handle = it->second->Handle();
  if (handle != nullptr) {
    // The DWLP_USER slot is zeroed before destruction, so messages sent while the window is
    // destroyed find no value there.
    SetWindowLongPtrW(handle, DWLP_USER, 0);
    DestroyWindow(handle);
  }
  windows_.erase(it);
}

void Win32Backend::StartTimer(Dialog& dialog, int timerId, unsigned periodMilliseconds) {
  const auto it = windows_.find(&dialog);
  // With no timer function, WM_TIMER arrives at the dialog window; a dialog with no window ignores
  // the request.
  if (it != windows_.end())
    ::SetTimer(it->second->Handle(), static_cast<UINT_PTR>(timerId), periodMilliseconds, nullptr);
}

void Win32Backend::StopTimer(Dialog& dialog, int timerId) {
  const auto it = windows_.find(&dialog);
  if (it != windows_.end()) ::KillTimer(it->second->Handle(), static_cast<UINT_PTR>(timerId));
}

int Win32Backend::ShowMessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                                 unsigned flags) {
  return MessageBoxW(OwnerWindow(owner), Wide(text), Wide(caption), flags);
}

std::optional<PixelRect> Win32Backend::WindowRect(WindowHandle window) const {
  RECT rect{};
  // A zero handle or a failed query yields no rectangle.
  if (window == 0 || !GetWindowRect(Hwnd(window), &rect)) return std::nullopt;
  return PixelRect{rect.left, rect.top, rect.right, rect.bottom};
}

void Win32Backend::MoveWindow(WindowHandle window, const PixelRect& rect) {
  SetWindowPos(Hwnd(window), nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

PixelRect Win32Backend::WorkArea() const {
  RECT rect{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &rect, 0)) {
    // Falls back to the whole primary screen if the work area cannot be read.
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return {rect.left, rect.top, rect.right, rect.bottom};
}

int Win32Backend::ScreenDpi() const {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 96;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // Falls back to 96, the default logical DPI, when the device context or its answer is unusable.
  return dpi > 0 ? dpi : 96;
}

std::optional<int> Win32Backend::DeviceContextDpi(WindowHandle window) const {
  HDC dc = GetDC(Hwnd(window));
  if (dc == nullptr) return std::nullopt;
  // Reads the horizontal DPI, and returns it as reported, with no fallback.
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(Hwnd(window), dc);
  return dpi;
}

}  // namespace Platform::Ui
