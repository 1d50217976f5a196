/*
 * Checks the HTML fragment builders against exact expected strings. Header cells escape their
 * UTF-16 text. Table rows insert cell strings as ready-made HTML and escape only the class values.
 * Tables always wrap rows in a body and add a head only when headers are given. Links escape text,
 * target and class alike.
 */
#include <gtest/gtest.h>

#include "web/pages/HtmlBuilders.h"

namespace WebAccess {
namespace {

using namespace std::string_literals;

TEST(BuildHeaderCellTest, EscapesAndStopsAtTheFirstNul) {
  EXPECT_EQ(BuildHeaderCell(u"Name"), "<th>Name</th>");
  EXPECT_EQ(BuildHeaderCell(u"a<b & \"c\""), "<th>a&lt;b &amp; &quot;c&quot;</th>");
  // The s suffix builds a u16string that keeps the NUL and the text after it, so the expected
  // "<th>Size</th>" shows that the builder itself stops at the first NUL.
  EXPECT_EQ(BuildHeaderCell(u"Size\0<junk>"s), "<th>Size</th>");
  EXPECT_EQ(BuildHeaderCell(u""), "<th></th>");
}

TEST(BuildTableRowTest, InsertsCellsAsHtmlAndEscapesOnlyTheClasses) {
  const std::vector<std::string> cells = {"<b>x&amp;y</b>", ""};
  // An empty row or cell class gives no class attribute at all. Each cell gets its own line
  // between the row's opening and closing tags.
  EXPECT_EQ(BuildTableRow(cells, "", ""), "<tr>\n<td><b>x&amp;y</b></td>\n<td></td>\n</tr>\n");
  EXPECT_EQ(BuildTableRow(cells, "r\"1", "c<2"),
            "<tr class=\"r&quot;1\">\n<td class=\"c&lt;2\"><b>x&amp;y</b></td>\n<td class=\"c&lt;2\"></td>\n</tr>\n");
  EXPECT_EQ(BuildTableRow({}, "", ""), "<tr>\n</tr>\n");
}

TEST(BuildTableTest, WritesHeadOnlyWithHeadersAndAlwaysABody) {
  const std::vector<std::u16string> headers = {u"Name", u"Size", u"Modified"};
  // With no rows the tbody is still written, empty. The head row puts its cells side by side with
  // no line breaks.
  EXPECT_EQ(BuildTable({}, "styled-table", "", "", headers),
            "<table class=\"styled-table\">\n"
            "<thead><tr><th>Name</th><th>Size</th><th>Modified</th></tr></thead>\n"
            "<tbody>\n</tbody>\n</table>\n");

  const std::vector<HtmlTableRow> rows = {{"1", "2"}, {"3", "4"}};
  EXPECT_EQ(BuildTable(rows, "", "", "", {}),
            "<table>\n<tbody>\n"
            "<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n"
            "<tr>\n<td>3</td>\n<td>4</td>\n</tr>\n"
            "</tbody>\n</table>\n");
  // The single header is escaped just as BuildHeaderCell escapes it, and the table's own class is
  // escaped too, so "t&" becomes "t&amp;".
  EXPECT_EQ(BuildTable(rows, "t&", "r", "c", std::vector<std::u16string>{u"<H>"}),
            "<table class=\"t&amp;\">\n<thead><tr><th>&lt;H&gt;</th></tr></thead>\n<tbody>\n"
            "<tr class=\"r\">\n<td class=\"c\">1</td>\n<td class=\"c\">2</td>\n</tr>\n"
            "<tr class=\"r\">\n<td class=\"c\">3</td>\n<td class=\"c\">4</td>\n</tr>\n"
            "</tbody>\n</table>\n");
}

struct LinkCase {
  std::u16string text;
  std::u16string target;
  std::u16string linkClass;
  std::string expected;
};

TEST(BuildLinkTest, EscapesAllThreeInputsAndStartsWithASpace) {
  const LinkCase cases[] = {
      {u"Go to Root", u"/?cmd=list", u"", " <a href=\"/?cmd=list\">Go to Root</a>"},
      {u"x", u"/?cmd=list&id=1", u"nav", " <a href=\"/?cmd=list&amp;id=1\" class=\"nav\">x</a>"},
      {u"<img src=x onerror='a'>", u"\"onmouseover=\"", u"",
       " <a href=\"&quot;onmouseover=&quot;\">&lt;img src=x onerror=&#39;a&#39;&gt;</a>"},
      {u"caf\u00E9", u"/a", u"k\"", " <a href=\"/a\" class=\"k&quot;\">caf\xC3\xA9</a>"},
      {u"name\0hidden"s, u"/t\0rest"s, u"\0c"s, " <a href=\"/t\">name</a>"},
      {u"", u"", u"", " <a href=\"\"></a>"},
  };
  // Every expected link begins with a space, and an empty class leaves out the attribute. In the
  // NUL case each of the three inputs is cut at its own first NUL, so the class vanishes
  // completely.
  for (const auto& c : cases) EXPECT_EQ(BuildLink(c.text, c.target, c.linkClass), c.expected);
}

}  // namespace
}  // namespace WebAccess
