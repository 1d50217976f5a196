/*
 * Connects a framework Dialog to a real system dialog window. The dialog procedure routes each
 * message to Handle. Every event first pulls what the user may have changed in the child windows
 * into the dialog's controls (PullInput), then hands the event to the Dialog, then pushes the
 * dialog's state back to the windows (Push), touching only what differs. While pushing, the
 * pushing_ flag swallows the commands and notifications that the child windows send back in reply,
 * so the dialog's own changes are not taken for user input.
 */
#include "platform/ui/win32/DialogWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace Platform::Ui {

namespace {

// The reinterpret_casts between char16_t and wchar_t buffers below depend on this.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text is handed to the system as it is");

// The pointer stays valid only while the string lives and is not modified.
const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The buffer has room for the terminator. It is then cut to the characters actually copied, which
// is 0 on failure.
std::u16string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  const int got = GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

// An index with no entry yields CB_ERR and an empty text.
std::u16string ComboEntryText(HWND combo, int index) {
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  const LRESULT got =
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

// Cells longer than this are compared by their first characters only; the list shows no more.
constexpr int kCellCharacters = 1024;

// At most 1023 characters plus the terminator come back. That is why PushListView compares model
// cells cut to the same length.
std::u16string CellText(HWND list, int row, int column) {
  std::u16string text(kCellCharacters, u'\0');
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = reinterpret_cast<wchar_t*>(text.data());
  item.cchTextMax = kCellCharacters;
  const LRESULT got = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

// If the query fails, lParam stays 0 from the zero initialisation.
std::uint64_t RowData(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return static_cast<std::uint64_t>(item.lParam);
}

int StockObjectOf(StockBrush brush) {
  switch (brush) {
    case StockBrush::White:
      return WHITE_BRUSH;
    case StockBrush::LightGrey:
      return LTGRAY_BRUSH;
    case StockBrush::Grey:
      return GRAY_BRUSH;
    case StockBrush::DarkGrey:
      return DKGRAY_BRUSH;
    case StockBrush::Black:
      return BLACK_BRUSH;
  }
  // Reached only for values outside the enumeration.
  return WHITE_BRUSH;
}

// The device context of a draw request, as the dialog's drawing code sees it.
class GdiDrawContext final : public DrawContext {
 public:
  explicit GdiDrawContext(HDC dc) : dc_(dc) {}

  // RECT excludes the right and bottom edges, the same half-open rule that DrawContext states.
  void FillRect(const PixelRect& rect, StockBrush brush) override {
    const RECT area{rect.left, rect.top, rect.right, rect.bottom};
    ::FillRect(dc_, &area, static_cast<HBRUSH>(GetStockObject(StockObjectOf(brush))));
  }

 private:
  HDC dc_;
};

// Raises the flag for its scope and lowers it on leaving, also when an exception unwinds.
class PushScope {
 public:
  explicit PushScope(bool& pushing) : pushing_(pushing) { pushing_ = true; }
  ~PushScope() { pushing_ = false; }
  PushScope(const PushScope&) = delete;
  PushScope& operator=(const PushScope&) = delete;

 private:
  bool& pushing_;
};

}  // namespace

INT_PTR CALLBACK DialogWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // lParam is taken as the DialogWindow itself. It is stored in DWLP_USER so that later messages
  // can find it; returning FALSE stops the system from setting the default focus.
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<DialogWindow*>(lParam);
    self->window_ = window;
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    // The focus is given once the dialog has initialised its controls (Win32Backend::RunModalLoop).
    return FALSE;
  }
  auto* self = reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG find no pointer and get default handling.
  if (self == nullptr) return FALSE;
  // Nothing may unwind through the system's dialog manager; the modal loop rethrows it.
  try {
    return self->Handle(message, wParam, lParam);
  } catch (...) {
    // The exception is kept for the modal loop. From then on Handle ignores every message, so no
    // further user event reaches the dialog.
    self->failure_ = std::current_exception();
    return TRUE;
  }
}

INT_PTR DialogWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  // Until the framework has created the dialog's controls there is nothing to hand on.
  if (!dialog_.IsOpen() || failure_) return FALSE;
  switch (message) {
    case WM_COMMAND:
      return OnCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_DRAWITEM:
      return OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_TIMER:
      // Timer ids the dialog has not set get default handling.
      if (!dialog_.IsTimerSet(static_cast<int>(wParam))) return FALSE;
      // Pulling first lets the timer handler see the user's latest input; pushing afterwards shows
      // whatever it changed.
      PullInput();
      dialog_.DeliverTimer(static_cast<int>(wParam));
      Push();
      return TRUE;
    case WM_CLOSE:
      // The Dialog decides whether to close. Returning TRUE keeps the dialog manager from turning
      // WM_CLOSE into a Cancel command itself.
      PullInput();
      dialog_.Close();
      Push();
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR DialogWindow::OnCommand(int id, int notifyCode) {
  // During Push, commands such as an edit's change notice caused by SetWindowTextW echo the
  // dialog's own change; handing them on would loop.
  if (pushing_) return TRUE;
  PullInput();
  dialog_.SendCommand(id, notifyCode);
  Push();
  return TRUE;
}

INT_PTR DialogWindow::OnNotify(const NMHDR& header) {
  // Item changes caused by LVM_SETITEMSTATE or the rebuild during Push are ignored for the same
  // reason.
  if (pushing_) return FALSE;
  const int id = static_cast<int>(header.idFrom);
  if (header.code != LVN_ITEMCHANGED || !dialog_.HasItem(id) || dialog_.Item(id).Class() != ControlClass::ListView) {
    return FALSE;
  }
  // Only changes of an item's state (selection or focus) matter; text or parameter changes do not.
  if ((reinterpret_cast<const NMLISTVIEW&>(header).uChanged & LVIF_STATE) == 0) return FALSE;
  PullInput();
  PullListSelection(id);
  Push();
  return TRUE;
}

INT_PTR DialogWindow::OnDrawItem(const DRAWITEMSTRUCT& draw) {
  // Only owner-drawn statics are drawn here. TRUE tells the system the item was drawn only when
  // the dialog handled the request.
  if (draw.CtlType != ODT_STATIC) return FALSE;
  GdiDrawContext dc(draw.hDC);
  const PixelRect rect{draw.rcItem.left, draw.rcItem.top, draw.rcItem.right, draw.rcItem.bottom};
  return dialog_.DeliverDrawItem(DrawItem{static_cast<int>(draw.CtlID), dc, rect}) ? TRUE : FALSE;
}

// Copies what the user can change directly: edit text, check box state, combo selection and the
// list's top row. Each setter is called only on a real difference, so unchanged controls raise
// nothing.
void DialogWindow::PullInput() {
  for (const ControlTemplate& control : dialog_.Template().controls) {
    if (control.id == kNoControlId) continue;
    HWND child = GetDlgItem(window_, control.id);
    if (child == nullptr) continue;
    Control& shown = dialog_.Item(control.id);
    switch (control.controlClass) {
      case ControlClass::Edit: {
        std::u16string text = WindowText(child);
        if (text != shown.Text()) shown.SetText(std::move(text));
        break;
      }
      case ControlClass::Button:
        if (shown.IsCheckBox()) shown.SetChecked(SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED);
        break;
      case ControlClass::ComboBox: {
        ComboBoxControl& combo = dialog_.ComboBox(control.id);
        // CB_ERR, which is -1, when nothing is selected.
        const int selection = static_cast<int>(SendMessageW(child, CB_GETCURSEL, 0, 0));
        if (selection != combo.CurrentSelection()) combo.SetCurrentSelection(selection);
        break;
      }
      case ControlClass::ListView: {
        ListViewControl& list = dialog_.ListView(control.id);
        const int top = static_cast<int>(SendMessageW(child, LVM_GETTOPINDEX, 0, 0));
        // ScrollTo clamps the top row to the model's own range.
        if (top != list.TopIndex()) list.ScrollTo(top);
        break;
      }
      case ControlClass::Static:
        break;
    }
  }
}

// The searches start from -1, so they find the first selected row and the first focused row.
// Example: after the user clicks row 2, both are 2, and SetRowState(2, true, true) clears every
// other row in the model with a notification for each.
void DialogWindow::PullListSelection(int listId) {
  HWND window = GetDlgItem(window_, listId);
  ListViewControl& list = dialog_.ListView(listId);
  const int selected = static_cast<int>(SendMessageW(window, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  const int focused = static_cast<int>(SendMessageW(window, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (selected >= 0) {
    if (!list.IsRowSelected(selected) || list.IsRowFocused(selected) != (focused == selected)) {
      list.SetRowState(selected, true, focused == selected);
    }
  } else if (list.SelectedRow() >= 0) {
    list.ClickEmptySpace();
  }
}

void DialogWindow::Push() {
  // Nothing to show once the dialog has closed or before WM_INITDIALOG has recorded the window.
  if (!dialog_.IsOpen() || window_ == nullptr) return;
  const PushScope scope(pushing_);
  for (const ControlTemplate& control : dialog_.Template().controls) {
    if (control.id != kNoControlId) PushControl(control);
  }
}

void DialogWindow::PushControl(const ControlTemplate& control) {
  HWND child = GetDlgItem(window_, control.id);
  if (child == nullptr) return;
  Control& shown = dialog_.Item(control.id);
  // The enabled state is kept in step for every kind of control.
  if ((IsWindowEnabled(child) != FALSE) != shown.IsEnabled()) EnableWindow(child, shown.IsEnabled() ? TRUE : FALSE);

  switch (control.controlClass) {
    case ControlClass::ComboBox:
      PushComboBox(child, dialog_.ComboBox(control.id));
      return;
    case ControlClass::ListView:
      PushListView(child, dialog_.ListView(control.id));
      return;
    default:
      break;
  }
  if (shown.IsOwnerDrawn()) {
    // The counter per control starts at 0 through operator[]. A repaint is requested only when the
    // dialog has asked for more since the last push; FALSE skips erasing the background, and the
    // drawing arrives later as WM_DRAWITEM.
    int& passed = repaintsPassed_[control.id];
    if (passed != shown.RepaintRequests()) {
      passed = shown.RepaintRequests();
      InvalidateRect(child, nullptr, FALSE);
    }
    return;
  }
  // Text is set only when it differs, so an unchanged control raises no change notice and no
  // repaint.
  if (WindowText(child) != shown.Text()) SetWindowTextW(child, Wide(shown.Text()));
  if (shown.IsCheckBox()) {
    const LRESULT wanted = shown.IsChecked() ? BST_CHECKED : BST_UNCHECKED;
    if (SendMessageW(child, BM_GETCHECK, 0, 0) != wanted)
      SendMessageW(child, BM_SETCHECK, static_cast<WPARAM>(wanted), 0);
  }
  if (control.controlClass == ControlClass::Edit) {
    // EM_SETREADONLY switches the ES_READONLY style, so the style bit shows the current state.
    const bool readOnly = (GetWindowLongW(child, GWL_STYLE) & ES_READONLY) != 0;
    if (readOnly != shown.IsReadOnly()) SendMessageW(child, EM_SETREADONLY, shown.IsReadOnly() ? TRUE : FALSE, 0);
    if (static_cast<std::size_t>(SendMessageW(child, EM_GETLIMITTEXT, 0, 0)) != shown.TextLimit()) {
      SendMessageW(child, EM_SETLIMITTEXT, static_cast<WPARAM>(shown.TextLimit()), 0);
    }
  }
}

void DialogWindow::PushComboBox(HWND window, ComboBoxControl& combo) {
  const int count = static_cast<int>(SendMessageW(window, CB_GETCOUNT, 0, 0));
  // Any difference in count or in a single entry text rebuilds the whole list.
  bool same = count == combo.Count();
  for (int index = 0; same && index < count; ++index) same = ComboEntryText(window, index) == combo.EntryText(index);
  if (!same) {
    SendMessageW(window, CB_RESETCONTENT, 0, 0);
    for (int index = 0; index < combo.Count(); ++index) {
      SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(combo.EntryText(index))));
    }
  }
  // Compared after a possible rebuild, because CB_RESETCONTENT also clears the selection.
  if (static_cast<int>(SendMessageW(window, CB_GETCURSEL, 0, 0)) != combo.CurrentSelection()) {
    SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(combo.CurrentSelection()), 0);
  }
}

void DialogWindow::PushListView(HWND window, ListViewControl& list) {
  const auto extendedStyle = static_cast<std::uint32_t>(SendMessageW(window, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
  if (extendedStyle != list.ExtendedStyle())
    SendMessageW(window, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, list.ExtendedStyle());

  HWND header = reinterpret_cast<HWND>(SendMessageW(window, LVM_GETHEADER, 0, 0));
  const int columnsShown = header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  const auto& columns = list.Columns();
  // Only columns past the count the header already has are added, each at its model index.
  for (int index = columnsShown; index < static_cast<int>(columns.size()); ++index) {
    std::u16string caption = columns[static_cast<std::size_t>(index)].caption;
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    // Copied into a mutable string because pszText takes a non-const pointer.
    column.pszText = reinterpret_cast<wchar_t*>(caption.data());
    column.cx = columns[static_cast<std::size_t>(index)].width;
    column.iSubItem = index;
    SendMessageW(window, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
  }

  // Even without columns, the item text of each row is compared.
  const int cells = std::max(static_cast<int>(columns.size()), 1);
  // Compares the row count, each row's parameter and each cell cut to what CellText can return;
  // any difference rebuilds every row.
  bool same = static_cast<int>(SendMessageW(window, LVM_GETITEMCOUNT, 0, 0)) == list.RowCount();
  for (int row = 0; same && row < list.RowCount(); ++row) {
    same = RowData(window, row) == list.RowData(row);
    for (int column = 0; same && column < cells; ++column) {
      same = CellText(window, row, column) == list.CellText(row, column).substr(0, kCellCharacters - 1);
    }
  }
  if (!same) {
    // Redraw is off while rebuilding so the list does not repaint once per inserted row. The one
    // invalidation afterwards erases and repaints it all.
    SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    SendMessageW(window, LVM_DELETEALLITEMS, 0, 0);
    for (int row = 0; row < list.RowCount(); ++row) {
      std::u16string first = list.CellText(row, 0);
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = row;
      item.pszText = reinterpret_cast<wchar_t*>(first.data());
      item.lParam = static_cast<LPARAM>(list.RowData(row));
      SendMessageW(window, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      for (int column = 1; column < cells; ++column) {
        std::u16string text = list.CellText(row, column);
        LVITEMW cell{};
        cell.iSubItem = column;
        cell.pszText = reinterpret_cast<wchar_t*>(text.data());
        SendMessageW(window, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
      }
    }
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(window, nullptr, TRUE);
  }

  // Done after any rebuild, since rebuilt rows start without selection or focus. The mask limits
  // both reading and writing to those two flags.
  constexpr UINT kStates = LVIS_SELECTED | LVIS_FOCUSED;
  for (int row = 0; row < list.RowCount(); ++row) {
    const UINT wanted = (list.IsRowSelected(row) ? LVIS_SELECTED : 0) | (list.IsRowFocused(row) ? LVIS_FOCUSED : 0);
    const auto shown = static_cast<UINT>(SendMessageW(window, LVM_GETITEMSTATE, static_cast<WPARAM>(row), kStates));
    if (shown == wanted) continue;
    LVITEMW state{};
    state.stateMask = kStates;
    state.state = wanted;
    SendMessageW(window, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  }

  const int top = static_cast<int>(SendMessageW(window, LVM_GETTOPINDEX, 0, 0));
  if (list.RowCount() > 0 && list.TopIndex() != top) {
    RECT bounds{};
    // LVM_GETITEMRECT reads the wanted portion from the left field.
    bounds.left = LVIR_BOUNDS;
    SendMessageW(window, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds));
    // In report view LVM_SCROLL takes pixels, so the row difference is multiplied by the height of
    // row 0. Example: a shown top of 3, a wanted top of 7 and 17-pixel rows scroll 68 pixels down.
    // An empty list has no row to measure and is skipped.
    SendMessageW(window, LVM_SCROLL, 0, (list.TopIndex() - top) * (bounds.bottom - bounds.top));
  }
}

}  // namespace Platform::Ui
