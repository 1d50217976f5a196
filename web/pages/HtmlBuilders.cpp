#include "web/pages/HtmlBuilders.h"

#include "web/pages/HtmlText.h"

namespace WebAccess {
namespace {

// Model texts may carry a NUL from the host's fixed-size buffers; what follows it is not text.
std::u16string_view UpToNul(std::u16string_view text) {
  return text.substr(0, text.find(u'\0'));
}

// Large folders make tables of tens of megabytes; sizing the buffer once avoids copying it
// while it grows.
std::size_t TableSizeBound(std::span<const HtmlTableRow> rows, std::size_t rowClassSize, std::size_t cellClassSize) {
  constexpr std::size_t kFixedMarkup = 256;  // table, head and body tags around the rows
  std::size_t size = kFixedMarkup;
  for (const HtmlTableRow& row : rows) {
    size += rowClassSize + 32;
    for (const std::string& cell : row) size += cell.size() + cellClassSize + 32;
  }
  return size;
}

}  // namespace

HtmlTableWriter::HtmlTableWriter(std::string& out, std::string_view tableClass, std::string_view rowClass,
                                 std::string_view cellClass, std::span<const std::u16string> headers)
    : out_(out), escapedRowClass_(HtmlEscape(rowClass)), escapedCellClass_(HtmlEscape(cellClass)) {
  if (tableClass.empty()) {
    out_.append("<table>\n");
  } else {
    out_.append("<table class=\"");
    AppendHtmlEscaped(out_, tableClass);
    out_.append("\">\n");
  }
  if (!headers.empty()) {
    out_.append("<thead><tr>");
    for (const std::u16string& header : headers) out_.append(BuildHeaderCell(header));
    out_.append("</tr></thead>\n");
  }
  out_.append("<tbody>\n");
}

void HtmlTableWriter::BeginRow() {
  if (escapedRowClass_.empty()) {
    out_.append("<tr>\n");
  } else {
    out_.append("<tr class=\"").append(escapedRowClass_).append("\">\n");
  }
}

void HtmlTableWriter::BeginCell() {
  if (escapedCellClass_.empty()) {
    out_.append("<td>");
  } else {
    out_.append("<td class=\"").append(escapedCellClass_).append("\">");
  }
}

void HtmlTableWriter::AppendRow(std::span<const std::string> cells) {
  BeginRow();
  for (const std::string& cell : cells) {
    BeginCell();
    out_.append(cell);
    EndCell();
  }
  EndRow();
}

std::string BuildHeaderCell(std::u16string_view text) {
  std::string out = "<th>";
  AppendWideHtmlEscaped(out, UpToNul(text));
  out.append("</th>");
  return out;
}

std::string BuildTableRow(std::span<const std::string> cells, std::string_view rowClass, std::string_view cellClass) {
  std::string out;
  HtmlTableWriter writer(out, {}, rowClass, cellClass, {});
  out.clear();  // the writer opened a table; only the row is wanted
  writer.AppendRow(cells);
  return out;
}

std::string BuildTable(std::span<const HtmlTableRow> rows, std::string_view tableClass, std::string_view rowClass,
                       std::string_view cellClass, std::span<const std::u16string> headers) {
  std::string out;
  out.reserve(TableSizeBound(rows, rowClass.size() * 2, cellClass.size() * 2) + tableClass.size() * 2 +
              headers.size() * 64);
  HtmlTableWriter writer(out, tableClass, rowClass, cellClass, headers);
  for (const HtmlTableRow& row : rows) writer.AppendRow(row);
  writer.Finish();
  return out;
}

std::string BuildLink(std::u16string_view text, std::u16string_view target, std::u16string_view linkClass) {
  std::string out;
  AppendLink(out, text, target, linkClass);
  return out;
}

void AppendLink(std::string& out, std::u16string_view text, std::u16string_view target, std::u16string_view linkClass) {
  out.append(" <a href=\"");
  AppendWideHtmlEscaped(out, UpToNul(target));
  // An empty class, also one that is empty only up to its NUL, writes no class attribute.
  const std::u16string_view shownClass = UpToNul(linkClass);
  if (!shownClass.empty()) {
    out.append("\" class=\"");
    AppendWideHtmlEscaped(out, shownClass);
  }
  out.append("\">");
  AppendWideHtmlEscaped(out, UpToNul(text));
  out.append("</a>");
}

}  // namespace WebAccess
