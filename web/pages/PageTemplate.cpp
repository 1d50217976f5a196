#include "web/pages/PageTemplate.h"

#include "web/pages/HtmlText.h"

namespace WebAccess {

void ReplaceFirst(std::string& text, std::string_view placeholder, std::string_view replacement) {
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), replacement);
}

std::string FillPageTemplate(std::string_view pageTemplate, std::string_view content,
                             std::u16string_view hostVersionText) {
  std::string footer(kPageFooterLine);
  ReplaceFirst(footer, kVersionPlaceholder, WideToUtf8(hostVersionText));

  std::string page;
  page.reserve(pageTemplate.size() + footer.size() + content.size());
  page.append(pageTemplate);
  ReplaceFirst(page, kFooterPlaceholder, footer);
  ReplaceFirst(page, kContentPlaceholder, content);
  return page;
}

}  // namespace WebAccess
