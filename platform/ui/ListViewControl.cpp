/*
 * Keeps the list's columns and rows in vectors and reports to its host the way the system list
 * view does. Inserting a row, clearing all rows and each real change of a row's selected or
 * focused flag go through ControlNotify as they happen. All selection changes funnel through
 * ChangeState, which notifies only when a flag actually changes; SetRowState and the click methods
 * are built on it. The scroll position is a top row index, kept in range with VisibleRowCount.
 */
#include "platform/ui/ListViewControl.h"

#include <algorithm>
#include <stdexcept>

namespace Platform::Ui {

ListViewControl::ListViewControl(ControlHost& host, const ControlTemplate& control, PixelRect pixels,
                                 DialogBaseUnits base)
    : Control(host, control, pixels), base_(base) {}

// Rows whose cells reach the new column get an empty cell there, so their later cells shift right.
// Shorter rows need none, because missing cells read as empty. Example: cells {a, b} with an
// insert at 1 become {a, "", b}; cells {a} stay as they are.
int ListViewControl::InsertColumn(int index, std::u16string caption, int width) {
  const int at = std::clamp(index, 0, static_cast<int>(columns_.size()));
  columns_.insert(columns_.begin() + at, ListColumn{std::move(caption), width});
  for (Row& row : rows_) {
    if (static_cast<int>(row.cells.size()) > at) row.cells.insert(row.cells.begin() + at, std::u16string());
  }
  return at;
}

int ListViewControl::InsertRow(int index, std::u16string text) {
  // Out-of-range indexes clamp: -5 inserts at 0, and 100 in a three-row list appends at 3. The
  // host is notified only after the row is in place.
  const int at = std::clamp(index, 0, RowCount());
  Row row;
  row.cells.push_back(std::move(text));
  rows_.insert(rows_.begin() + at, std::move(row));
  Host().ControlNotify(Id(), Notification::ListInsertItem);
  return at;
}

void ListViewControl::SetRowData(int row, std::uint64_t data) {
  if (IsRow(row)) rows_[static_cast<std::size_t>(row)].data = data;
}

std::uint64_t ListViewControl::RowData(int row) const {
  return IsRow(row) ? rows_[static_cast<std::size_t>(row)].data : 0;
}

void ListViewControl::SetCellText(int row, int column, std::u16string text) {
  if (!IsRow(row) || column < 0) return;
  auto& cells = rows_[static_cast<std::size_t>(row)].cells;
  // A column past the row's cells grows the row, padding it with empty texts.
  if (static_cast<int>(cells.size()) <= column) cells.resize(static_cast<std::size_t>(column) + 1);
  cells[static_cast<std::size_t>(column)] = std::move(text);
}

std::u16string ListViewControl::CellText(int row, int column) const {
  // A bad row throws, while a bad column reads as empty.
  if (!IsRow(row)) throw std::out_of_range("list view row out of range");
  const auto& cells = rows_[static_cast<std::size_t>(row)].cells;
  return column >= 0 && column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)]
                                                                : std::u16string();
}

void ListViewControl::DeleteAllRows() {
  rows_.clear();
  // The top row would otherwise point past the now empty list.
  topIndex_ = 0;
  Host().ControlNotify(Id(), Notification::ListDeleteAllItems);
}

int ListViewControl::SelectedRow() const {
  const auto it = std::find_if(rows_.begin(), rows_.end(), [](const Row& row) { return row.selected; });
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

int ListViewControl::FocusedRow() const {
  const auto it = std::find_if(rows_.begin(), rows_.end(), [](const Row& row) { return row.focused; });
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

void ListViewControl::ChangeState(int row, bool selected, bool focused) {
  // Callers check the row first. Each call sends at most one notification, and none when both
  // flags already match.
  Row& target = rows_[static_cast<std::size_t>(row)];
  if (target.selected == selected && target.focused == focused) return;
  target.selected = selected;
  target.focused = focused;
  Host().ControlNotify(Id(), Notification::ListItemChanged);
}

void ListViewControl::SetRowState(int row, bool selected, bool focused) {
  if (!IsRow(row)) return;
  // RowCount is read on every pass because a notified dialog may insert or delete rows. Example:
  // in a single-selection list where row 1 is selected and focused, selecting row 3 first clears
  // row 1 (one notification) and then sets row 3 (a second one).
  for (int other = 0; other < RowCount(); ++other) {
    if (other == row) continue;
    const Row& current = rows_[static_cast<std::size_t>(other)];
    // One row holds the focus; a single-selection list also holds one selected row.
    const bool keepSelected = current.selected && !(selected && SingleSelection());
    const bool keepFocused = current.focused && !focused;
    ChangeState(other, keepSelected, keepFocused);
  }
  // The dialog hears each change at once and may have changed the rows meanwhile.
  if (IsRow(row)) ChangeState(row, selected, focused);
}

int ListViewControl::VisibleRowCount() const {
  // Example: a base unit height of 16 gives a 25-pixel header and 20-pixel rows, so a list 125
  // pixels high shows (125 - 25) / 20 = 5 rows. A list shorter than its header shows 0.
  const int header = base_.y + 9;
  const int rowHeight = base_.y + 4;
  return rowHeight > 0 ? std::max((PixelPlacement().Height() - header) / rowHeight, 0) : 0;
}

void ListViewControl::EnsureVisible(int row) {
  if (!IsRow(row)) return;
  // This is at least one, so a list too short for a whole row still puts the row at the top.
  // Example: with top 0 and five visible rows, row 7 makes the top 3.
  const int visible = std::max(VisibleRowCount(), 1);
  if (row < topIndex_) {
    topIndex_ = row;
  } else if (row >= topIndex_ + visible) {
    topIndex_ = row - visible + 1;
  }
}

void ListViewControl::ClickRow(int row) {
  if (!IsEnabled() || !IsRow(row)) return;
  SetRowState(row, true, true);
}

void ListViewControl::ClickEmptySpace() {
  if (!IsEnabled()) return;
  // Focus stays where it was; each row that loses its selection is notified on its own.
  for (int row = 0; row < RowCount(); ++row) ChangeState(row, false, rows_[static_cast<std::size_t>(row)].focused);
}

void ListViewControl::ScrollTo(int topRow) {
  // Example: 10 rows with 4 visible allow tops 0 to 6, so ScrollTo(8) stops at 6.
  const int lastTop = std::max(RowCount() - VisibleRowCount(), 0);
  topIndex_ = std::clamp(topRow, 0, lastTop);
}

}  // namespace Platform::Ui
