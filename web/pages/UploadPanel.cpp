/*
 * Assembles the upload panel: the hidden parentId input with the identifier put into its value,
 * then the fixed panel markup and start script, each piece ended by a newline.
 */
#include "web/pages/UploadPanel.h"

#include "web/pages/PageTemplate.h"

namespace WebAccess {
namespace {

constexpr std::string_view kValuePlaceholder = "%VALUE%";

constexpr std::string_view kParentIdInput =
    "<input type=\"hidden\" name=\"parentId\" id=\"parentId\" value=\"%VALUE%\" />";

constexpr std::string_view kPanelBlock =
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
// Fails the build if the panel markup is edited to another length.
static_assert(kPanelBlock.size() == 300);

}  // namespace

std::string BuildUploadPanel(std::string_view idText) {
  // Returning early gives no panel at all, rather than one whose parentId is empty.
  if (idText.empty()) return {};
  std::string panel(kParentIdInput);
  // The identifier is copied in as given, with no escaping.
  ReplaceFirst(panel, kValuePlaceholder, idText);
  panel.push_back('\n');
  panel.append(kPanelBlock);
  panel.push_back('\n');
  return panel;
}

}  // namespace WebAccess
