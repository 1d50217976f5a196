/*
 * Checks BuildUploadPanel. A non-empty identifier gives a hidden parentId input carrying it,
 * followed by the fixed uploader markup and one more newline. An empty identifier gives an empty
 * string.
 */
#include <gtest/gtest.h>

#include "web/pages/UploadPanel.h"

namespace WebAccess {
namespace {

// The markup the uploader script relies on, line by line.
const std::string kExpectedBlock =
    "\n"
    "<div class=\"container\">\n"
    "  <div class=\"row\">\n"
    "  <h2>Upload files into current folder</h2>\n"
    "</div>\n"
    "<div class=\"row\">\n"
    "  <div id=\"uploader\"></div>\n"
    "</div>\n"
    " <div id=\"FileUploadError\">\n"
    "</div>\n"
    "</div>\n"
    "\n"
    "  <script type=\"text/javascript\">\n"
    "  //<![CDATA[\n"
    "    new Uploader(\"uploader\").render();\n"
    "  //]]>\n"
    "  </script>\n"
    "\n";

TEST(BuildUploadPanelTest, CarriesTheIdentifierAndThePanelBlock) {
  // Pinning the block at 300 bytes catches accidental edits to the expected text itself, which
  // would otherwise change both sides of the comparison unnoticed.
  ASSERT_EQ(kExpectedBlock.size(), 300u);
  const std::string id = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  EXPECT_EQ(BuildUploadPanel(id), "<input type=\"hidden\" name=\"parentId\" id=\"parentId\" value=\"" + id + "\" />\n" +
                                      kExpectedBlock + "\n");
}

TEST(BuildUploadPanelTest, TakesTheIdentifierAsReceived) {
  const std::string braced = "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}";
  // Braces and lower case come back exactly as passed, so the builder does not normalise or check
  // the identifier's form.
  EXPECT_TRUE(BuildUploadPanel(braced).starts_with("<input type=\"hidden\" name=\"parentId\" id=\"parentId\" value=\"" +
                                                   braced + "\" />\n"));
}

TEST(BuildUploadPanelTest, IsEmptyForAnEmptyIdentifier) {
  EXPECT_EQ(BuildUploadPanel(""), "");
}

}  // namespace
}  // namespace WebAccess
