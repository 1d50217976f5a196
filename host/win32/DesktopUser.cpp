/*
 * Drives real Win32 dialogs the way a person would, from a thread other than the one running them.
 * It finds a visible standard dialog by caption, reads and sets controls through window messages,
 * and reads pixels from the screen. Captures share one bottom-up 24-bit bitmap copy, which
 * CaptureWindow converts to top-down RGB values and SaveScreenshot writes as a BMP file once the
 * picture stops changing. RunWithUser runs the dialogs on the calling thread and the user's steps
 * on a second thread.
 */
#include "host/win32/DesktopUser.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace DesktopUser {

namespace {

HWND Item(HWND dialog, int id) {
  return GetDlgItem(dialog, id);
}

}  // namespace

// Polls every 10 ms and checks once more at the deadline, so a condition that turns true during
// the last sleep still counts.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

HWND WaitForDialog(const std::wstring& caption) {
  HWND found = nullptr;
  WaitUntil([&] {
    // "#32770" is the window class of standard dialog boxes, and the caption must match exactly.
    found = FindWindowW(L"#32770", caption.c_str());
    return found != nullptr && IsWindowVisible(found);
  });
  // Checked again because the WaitUntil result is dropped; nullptr when no such dialog showed in
  // time.
  return found != nullptr && IsWindowVisible(found) ? found : nullptr;
}

std::wstring Text(HWND window) {
  wchar_t buffer[4096] = {};
  // The count includes the terminator, so text beyond 4095 characters is cut off.
  SendMessageW(window, WM_GETTEXT, sizeof buffer / sizeof buffer[0], reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

std::wstring ItemText(HWND dialog, int id) {
  return Text(Item(dialog, id));
}

bool IsItemEnabled(HWND dialog, int id) {
  return IsWindowEnabled(Item(dialog, id)) != FALSE;
}

bool IsChecked(HWND dialog, int id) {
  return SendMessageW(Item(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

LONG_PTR Style(HWND dialog, int id) {
  return GetWindowLongPtrW(Item(dialog, id), GWL_STYLE);
}

void TypeText(HWND dialog, int id, const std::wstring& text) {
  SendMessageW(Item(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Click(HWND dialog, int id) {
  // Posted rather than sent: a button that opens a modal dialog would otherwise block this thread
  // until that dialog closes.
  PostMessageW(Item(dialog, id), BM_CLICK, 0, 0);
}

void Choose(HWND dialog, int id, int index) {
  HWND combo = Item(dialog, id);
  // CB_SETCURSEL alone sends no notification to the dialog.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // A choice the user makes reaches the dialog as a selection change.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

int ComboCount(HWND dialog, int id) {
  return static_cast<int>(SendMessageW(Item(dialog, id), CB_GETCOUNT, 0, 0));
}

std::wstring ComboEntry(HWND dialog, int id, int index) {
  wchar_t buffer[1024] = {};
  SendMessageW(Item(dialog, id), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

int ComboSelection(HWND dialog, int id) {
  return static_cast<int>(SendMessageW(Item(dialog, id), CB_GETCURSEL, 0, 0));
}

int ListRowCount(HWND dialog, int id) {
  return static_cast<int>(SendMessageW(Item(dialog, id), LVM_GETITEMCOUNT, 0, 0));
}

std::wstring ListCell(HWND dialog, int id, int row, int column) {
  wchar_t buffer[1024] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = sizeof buffer / sizeof buffer[0];
  // The row goes in wParam and the column in iSubItem; the text is copied into buffer.
  SendMessageW(Item(dialog, id), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

int ListColumnCount(HWND dialog, int id) {
  // Columns are counted on the list's header control; the count is 0 when the list has none.
  HWND header = reinterpret_cast<HWND>(SendMessageW(Item(dialog, id), LVM_GETHEADER, 0, 0));
  return header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

std::wstring ListColumnCaption(HWND dialog, int id, int column) {
  wchar_t buffer[256] = {};
  LVCOLUMNW data{};
  data.mask = LVCF_TEXT;
  data.pszText = buffer;
  data.cchTextMax = sizeof buffer / sizeof buffer[0];
  SendMessageW(Item(dialog, id), LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&data));
  return buffer;
}

int ListColumnWidth(HWND dialog, int id, int column) {
  return static_cast<int>(SendMessageW(Item(dialog, id), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

int ListSelectedRow(HWND dialog, int id) {
  // Starting from -1 searches from the first row; the result is -1 when no row is selected.
  return static_cast<int>(SendMessageW(Item(dialog, id), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void SelectListRow(HWND dialog, int id, int row) {
  LVITEMW state{};
  // Selects and focuses that row only; other rows keep their state.
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(Item(dialog, id), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

LPARAM ListRowData(HWND dialog, int id, int row) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  SendMessageW(Item(dialog, id), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.lParam;
}

void SetChecked(HWND dialog, int id, bool checked) {
  SendMessageW(Item(dialog, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::vector<std::wstring> StaticTexts(HWND window) {
  std::vector<std::wstring> texts;
  // Walks direct children only, in the window's child order, and compares the class name without
  // regard to case.
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (_wcsicmp(className, L"Static") == 0) texts.push_back(Text(child));
  }
  return texts;
}

namespace {

// The screen's pixels under the window, bottom row first, as a 24-bit BMP holds them.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bits;

  // Pictures are equal when they have the same size and every byte matches; SaveScreenshot uses
  // this to tell that the screen has settled.
  friend bool operator==(const Picture&, const Picture&) = default;
};

// Copies from the screen rather than from the window, so anything covering the window is captured
// too. The positive height makes the bitmap bottom-up.
std::optional<Picture> Capture(HWND window) {
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return std::nullopt;
  Picture picture{rect.right - rect.left, rect.bottom - rect.top, {}};
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, picture.width, picture.height, screen, rect.left, rect.top, SRCCOPY)) {
      // GDI may batch drawing, so flushing makes the copied bits final before they are read.
      GdiFlush();
      // Rows are padded to 4 bytes: a 101-pixel row holds 303 bytes and takes 304.
      const std::size_t stride = ((static_cast<std::size_t>(picture.width) * 3 + 3) / 4) * 4;
      const auto* first = static_cast<const unsigned char*>(bits);
      picture.bits.assign(first, first + stride * static_cast<std::size_t>(picture.height));
    }
    // The bitmap is selected out of the memory DC before it is deleted.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // Empty bits mean the bitmap could not be created or the copy failed.
  if (picture.bits.empty()) return std::nullopt;
  return picture;
}

}  // namespace

std::optional<ScreenPixels> CaptureWindow(HWND window) {
  // Wait for the window to paint what it shows before reading the screen.
  WaitUntil([&] { return GetUpdateRect(window, nullptr, FALSE) == FALSE; }, std::chrono::seconds(3));
  const std::optional<Picture> picture = Capture(window);
  if (!picture) return std::nullopt;
  ScreenPixels screen{picture->width, picture->height, {}};
  screen.pixels.resize(static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height));
  const std::size_t stride = ((static_cast<std::size_t>(screen.width) * 3 + 3) / 4) * 4;
  for (int y = 0; y < screen.height; ++y) {
    // Bottom row first in the bitmap.
    const unsigned char* row = picture->bits.data() + stride * static_cast<std::size_t>(screen.height - 1 - y);
    for (int x = 0; x < screen.width; ++x) {
      const unsigned char* bgr = row + static_cast<std::size_t>(x) * 3;
      // Packs each pixel as 0xRRGGBB from the bitmap's blue, green, red byte order: bytes 0x10,
      // 0x20, 0x30 give 0x302010.
      screen
          .pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) + static_cast<std::size_t>(x)] =
          (static_cast<std::uint32_t>(bgr[2]) << 16) | (static_cast<std::uint32_t>(bgr[1]) << 8) | bgr[0];
    }
  }
  return screen;
}

namespace {

// Looks at the window and its direct children only.
bool HasPendingPaint(HWND window) {
  if (GetUpdateRect(window, nullptr, FALSE)) return true;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetUpdateRect(child, nullptr, FALSE)) return true;
  }
  return false;
}

bool WriteBitmapFile(const Picture& picture, const std::wstring& path) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = picture.width;
  header.biHeight = picture.height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(picture.bits.size());
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  // The pixel rows follow both headers directly, with no colour table for 24-bit pixels.
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + header.biSizeImage;
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (out == nullptr) return false;
  const bool written = fwrite(&file, sizeof file, 1, out) == 1 && fwrite(&header, sizeof header, 1, out) == 1 &&
                       fwrite(picture.bits.data(), 1, picture.bits.size(), out) == picture.bits.size();
  // fclose is checked too, since buffered data is written out on close.
  return fclose(out) == 0 && written;
}

}  // namespace

bool SaveScreenshot(HWND window, const std::wstring& path) {
  // The picture is taken once the window has painted everything and the screen has settled:
  // the same pixels for a while, longer than the system takes to bring a painted window to the
  // display.
  constexpr auto kSettled = std::chrono::milliseconds(200);
  std::optional<Picture> previous;
  auto previousSince = std::chrono::steady_clock::now();
  bool settled = false;
  WaitUntil([&] {
    if (HasPendingPaint(window)) return false;
    std::optional<Picture> current = Capture(window);
    const auto now = std::chrono::steady_clock::now();
    // An equal capture counts as settled only once 200 ms have passed since the picture last
    // changed. Any change or failed capture restarts the timer.
    if (current && previous && *current == *previous) return settled = now - previousSince >= kSettled;
    previous = std::move(current);
    previousSince = now;
    return false;
  });
  // When WaitUntil gives up first, settled is false and nothing is written.
  return settled && WriteBitmapFile(*previous, path);
}

void RunWithUser(const std::function<void()>& ui, const std::function<void()>& user) {
  // Dialogs run on the calling thread, which owns their windows and message loop; the user's steps
  // run on a second thread.
  const DWORD uiThread = GetCurrentThreadId();
  std::thread userThread([&] {
    user();
    // Whatever the user left open ends now, so that a failed check cannot hang the test.
    if (!WaitUntil([] { return FindWindowW(L"#32770", nullptr) == nullptr; }, std::chrono::seconds(3))) {
      // WM_QUIT ends the modal loop on the dialog thread, so ui() returns and the join can
      // complete.
      PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
    }
  });
  ui();
  // The thread captured locals by reference, so it is joined before they go out of scope.
  userThread.join();
  // A quit message the modal loop did not take must not reach the next test.
  MSG message;
  // Removes only WM_QUIT messages from this thread's queue.
  while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

}  // namespace DesktopUser
