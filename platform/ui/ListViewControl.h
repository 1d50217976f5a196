// A report-style list view in memory: columns, rows of cell texts, selection and focus, the
// top visible row and the redraw switch. Like the system's list view it tells its dialog about
// inserted rows, deleted rows and every change of a row's selection or focus — also when the
// dialog's own code caused the change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace Platform::Ui {

struct ListColumn {
  std::u16string caption;
  int width = 0;  // pixels
};

class ListViewControl final : public Control {
 public:
  ListViewControl(ControlHost& host, const ControlTemplate& control, PixelRect pixels, DialogBaseUnits base);

  void SetExtendedStyle(std::uint32_t style) { extendedStyle_ = style; }
  std::uint32_t ExtendedStyle() const { return extendedStyle_; }
  int InsertColumn(int index, std::u16string caption, int width);
  const std::vector<ListColumn>& Columns() const { return columns_; }

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Inserts a row with its first cell; an index past the end appends. Returns the row's index.
  int InsertRow(int index, std::u16string text);
  void SetCellText(int row, int column, std::u16string text);
  // The application's value attached to a row (the list view's item parameter); 0 by default.
  void SetRowData(int row, std::uint64_t data);
  std::uint64_t RowData(int row) const;
  std::u16string CellText(int row, int column) const;
  void DeleteAllRows();

  // -1 when no row is selected (focused).
  int SelectedRow() const;
  int FocusedRow() const;
  bool IsRowSelected(int row) const { return IsRow(row) && rows_[static_cast<std::size_t>(row)].selected; }
  bool IsRowFocused(int row) const { return IsRow(row) && rows_[static_cast<std::size_t>(row)].focused; }
  void SetRowState(int row, bool selected, bool focused);

  int TopIndex() const { return topIndex_; }
  // Rows that fit below the header.
  int VisibleRowCount() const;
  // Scrolls as little as needed to show the row completely.
  void EnsureVisible(int row);

  void SetRedraw(bool on) { redraw_ = on; }
  bool IsRedrawOn() const { return redraw_; }

  // What the user does: click a row (selects and focuses it), click where no row is (clears the
  // selection), scroll so that a row is at the top.
  void ClickRow(int row);
  void ClickEmptySpace();
  void ScrollTo(int topRow);

 private:
  struct Row {
    std::vector<std::u16string> cells;
    bool selected = false;
    bool focused = false;
    std::uint64_t data = 0;
  };

  bool IsRow(int row) const { return row >= 0 && row < RowCount(); }
  bool SingleSelection() const { return (Style() & Style::ListSingleSelection) != 0; }
  void ChangeState(int row, bool selected, bool focused);

  DialogBaseUnits base_;
  std::uint32_t extendedStyle_ = 0;
  std::vector<ListColumn> columns_;
  std::vector<Row> rows_;
  int topIndex_ = 0;
  bool redraw_ = true;
};

}  // namespace Platform::Ui
