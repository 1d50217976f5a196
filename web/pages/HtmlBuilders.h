// Builders of the table and link markup of the generated pages. Texts that come from the
// model (UTF-16) are converted up to their first NUL and HTML-escaped here; cells handed to
// the table builders are HTML already and are inserted as they are. An empty class writes no
// class attribute. Pure functions; safe on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace WebAccess {

// The cells of one table row, each an HTML fragment.
using HtmlTableRow = std::vector<std::string>;

// "<th>text</th>"
std::string BuildHeaderCell(std::u16string_view text);

std::string BuildTableRow(std::span<const std::string> cells, std::string_view rowClass, std::string_view cellClass);

// The head section is written only when there are headers; the body is written always.
std::string BuildTable(std::span<const HtmlTableRow> rows, std::string_view tableClass, std::string_view rowClass,
                       std::string_view cellClass, std::span<const std::u16string> headers);

// " <a href=...>text</a>", with a leading space. The target is escaped too, so "&" between
// query parameters becomes "&amp;".
std::string BuildLink(std::u16string_view text, std::u16string_view target, std::u16string_view linkClass = {});
// The same, appended to `out`.
void AppendLink(std::string& out, std::u16string_view text, std::u16string_view target,
                std::u16string_view linkClass = {});

// Writes the markup of BuildTable into one buffer piece by piece, so a page of many rows needs
// no string per cell. The head and "<tbody>" are written on construction; each cell's HTML is
// appended to Out() between BeginCell and EndCell; Finish closes the table.
class HtmlTableWriter {
 public:
  HtmlTableWriter(std::string& out, std::string_view tableClass, std::string_view rowClass, std::string_view cellClass,
                  std::span<const std::u16string> headers);

  std::string& Out() { return out_; }
  void BeginRow();
  void EndRow() { out_.append("</tr>\n"); }
  void BeginCell();
  void EndCell() { out_.append("</td>\n"); }
  void AppendRow(std::span<const std::string> cells);
  void Finish() { out_.append("</tbody>\n</table>\n"); }

 private:
  std::string& out_;
  std::string escapedRowClass_;
  std::string escapedCellClass_;
};

}  // namespace WebAccess
