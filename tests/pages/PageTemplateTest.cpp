/*
 * Tests how a page template is filled. FillPageTemplate puts the content HTML at the first content
 * placeholder. It puts the footer line at the first footer placeholder, with %VER% replaced by the
 * UTF-8 version. A last test reads the shipped page template from the source tree and checks its
 * placeholders, its script order and that it loads nothing from another site.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "web/pages/PageTemplate.h"

namespace WebAccess {
namespace {

// Builds the expected footer by replacing the 5-character %VER%. The footer test checks that
// exactly one copy exists.
std::string FooterWith(std::string_view versionUtf8) {
  std::string footer(kPageFooterLine);
  footer.replace(footer.find("%VER%"), 5, versionUtf8);
  return footer;
}

std::size_t Occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  // The search resumes after the whole match, so overlapping copies are not counted twice: "%%%%"
  // holds "%%" twice, not three times.
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(PageFooterTest, NamesTheHostVersionOnceAndLinksToItsMaker) {
  EXPECT_EQ(Occurrences(kPageFooterLine, "%VER%"), 1u);
  // The version's non-ASCII character must appear as UTF-8 bytes, which shows the UTF-16 version
  // is converted before insertion.
  const std::string page = FillPageTemplate("%%PAGE_FOOTER%%", "", u"7.1 \u03B2");
  EXPECT_NE(page.find("Quillmoor 7.1 \xCE\xB2"), std::string::npos) << page;
  EXPECT_EQ(page.find("%VER%"), std::string::npos);
  EXPECT_EQ(Occurrences(page, "<a href=\"https://"), 1u);
}

struct FillCase {
  std::string_view pageTemplate;
  std::string_view content;
  std::string expected;
};

TEST(FillPageTemplateTest, ReplacesOnlyTheFirstOfEachPlaceholder) {
  const std::string footer = FooterWith("5.1");
  // Both placeholders are located in the template, in either order. Text inserted for one is not
  // searched for the other, and a bare %VER% outside the footer stays as written.
  const FillCase cases[] = {
      {"A<!-- PLACEHOLDER - CONTENT -->B%%PAGE_FOOTER%%C", "<p>x</p>", "A<p>x</p>B" + footer + "C"},
      {"%%PAGE_FOOTER%%|<!-- PLACEHOLDER - CONTENT -->", "<p>x</p>", footer + "|<p>x</p>"},
      {"A<!-- PLACEHOLDER - CONTENT -->B", "<p>x</p>", "A<p>x</p>B"},
      {"A%%PAGE_FOOTER%%B", "<p>x</p>", "A" + footer + "B"},
      {"no placeholders", "<p>x</p>", "no placeholders"},
      {"", "<p>x</p>", ""},
      {"<!-- PLACEHOLDER - CONTENT --><!-- PLACEHOLDER - CONTENT -->", "c", "c<!-- PLACEHOLDER - CONTENT -->"},
      {"%%PAGE_FOOTER%%%%PAGE_FOOTER%%", "", footer + "%%PAGE_FOOTER%%"},
      {"%VER% <!-- PLACEHOLDER - CONTENT -->", "", "%VER% "},
      // Names inside the content may look like placeholders; they stay as they are.
      {"[<!-- PLACEHOLDER - CONTENT -->][%%PAGE_FOOTER%%]", "%%PAGE_FOOTER%% %VER% <!-- PLACEHOLDER - CONTENT -->",
       "[%%PAGE_FOOTER%% %VER% <!-- PLACEHOLDER - CONTENT -->][" + footer + "]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FillPageTemplate(c.pageTemplate, c.content, u"5.1"), c.expected) << c.pageTemplate;
}

TEST(FillPageTemplateTest, EmptyVersionLeavesNoPlaceholderInTheFooter) {
  // An empty version just removes %VER% from the footer line.
  EXPECT_EQ(FillPageTemplate("%%PAGE_FOOTER%%", "", u""), FooterWith(""));
}

std::string ReadDeliveredTemplate() {
  // QM_SOURCE_DIR must expand to a string literal, because it is joined to the path by literal
  // concatenation. Binary mode keeps the bytes as stored.
  std::ifstream file(QM_SOURCE_DIR "/html_templates/page.html", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(DeliveredTemplateTest, HasEachPlaceholderOnceAndLoadsNothingFromElsewhere) {
  const std::string page = ReadDeliveredTemplate();
  // An unreadable or missing file gives an empty string, and that would let the zero-count checks
  // below pass without testing anything.
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(Occurrences(page, kContentPlaceholder), 1u);
  EXPECT_EQ(Occurrences(page, kFooterPlaceholder), 1u);
  EXPECT_EQ(Occurrences(page, "<meta charset=\"utf-8\">"), 1u);
  EXPECT_EQ(Occurrences(page, "name=\"viewport\""), 1u);
  EXPECT_NE(page.find("prefers-color-scheme: dark"), std::string::npos);
  EXPECT_NE(page.find(".styled-table"), std::string::npos);
  EXPECT_NE(page.find("preview-link"), std::string::npos);
  // Any "://" means an absolute URL, so this excludes scripts, styles and links naming another
  // host. The footer's link arrives only when the placeholder is filled.
  EXPECT_EQ(Occurrences(page, "://"), 0u) << "the page must not load anything from another site";
  EXPECT_EQ(page.find("@import"), std::string::npos);
  EXPECT_EQ(page.find("@font-face"), std::string::npos);

  // The upload panel's inline script calls Uploader, so the script must load, without
  // deferring, before the content.
  const std::size_t script = page.find("<script src=\"/static/uploader.js\"></script>");
  ASSERT_NE(script, std::string::npos);
  EXPECT_LT(script, page.find(kContentPlaceholder));
  // The listing script works on the whole table, so it runs once the page is parsed.
  EXPECT_EQ(Occurrences(page, "<script src=\"/static/listing.js\" defer></script>"), 1u);
}

}  // namespace
}  // namespace WebAccess
