#include "web/pages/HtmlBuilders.h"

#include <fmt/format.h>

#include <iterator>

#include "web/pages/HtmlText.h"

namespace WebAccess {
namespace {

// Model texts may carry a NUL from the host's fixed-size buffers; what follows it is not text.
std::string EscapedUpToNul(std::u16string_view text) {
  return HtmlEscape(WideToUtf8(text.substr(0, text.find(u'\0'))));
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

void AppendTableRow(std::string& out, std::span<const std::string> cells, const std::string& escapedRowClass,
                    const std::string& escapedCellClass) {
  auto sink = std::back_inserter(out);
  if (escapedRowClass.empty()) {
    out.append("<tr>\n");
  } else {
    fmt::format_to(sink, "<tr class=\"{0}\">\n", escapedRowClass);
  }
  for (const std::string& cell : cells) {
    if (escapedCellClass.empty()) {
      fmt::format_to(sink, "<td>{0}</td>\n", cell);
    } else {
      fmt::format_to(sink, "<td class=\"{0}\">{1}</td>\n", escapedCellClass, cell);
    }
  }
  out.append("</tr>\n");
}

}  // namespace

std::string BuildHeaderCell(std::u16string_view text) {
  return fmt::format("<th>{0}</th>", EscapedUpToNul(text));
}

std::string BuildTableRow(std::span<const std::string> cells, std::string_view rowClass, std::string_view cellClass) {
  std::string out;
  AppendTableRow(out, cells, HtmlEscape(rowClass), HtmlEscape(cellClass));
  return out;
}

std::string BuildTable(std::span<const HtmlTableRow> rows, std::string_view tableClass, std::string_view rowClass,
                       std::string_view cellClass, std::span<const std::u16string> headers) {
  const std::string escapedTableClass = HtmlEscape(tableClass);
  const std::string escapedRowClass = HtmlEscape(rowClass);
  const std::string escapedCellClass = HtmlEscape(cellClass);

  std::string out;
  out.reserve(TableSizeBound(rows, escapedRowClass.size(), escapedCellClass.size()) + escapedTableClass.size() +
              headers.size() * 64);
  if (escapedTableClass.empty()) {
    out.append("<table>\n");
  } else {
    fmt::format_to(std::back_inserter(out), "<table class=\"{0}\">\n", escapedTableClass);
  }
  if (!headers.empty()) {
    out.append("<thead><tr>");
    for (const std::u16string& header : headers) out.append(BuildHeaderCell(header));
    out.append("</tr></thead>\n");
  }
  out.append("<tbody>\n");
  for (const HtmlTableRow& row : rows) AppendTableRow(out, row, escapedRowClass, escapedCellClass);
  out.append("</tbody>\n");
  out.append("</table>\n");
  return out;
}

std::string BuildLink(std::u16string_view text, std::u16string_view target, std::u16string_view linkClass) {
  const std::string escapedText = EscapedUpToNul(text);
  const std::string escapedTarget = EscapedUpToNul(target);
  const std::string escapedClass = EscapedUpToNul(linkClass);
  if (escapedClass.empty()) return fmt::format(" <a href=\"{0}\">{1}</a>", escapedTarget, escapedText);
  return fmt::format(" <a href=\"{0}\" class=\"{1}\">{2}</a>", escapedTarget, escapedClass, escapedText);
}

}  // namespace WebAccess
