/*
 * Builds pages from the template in a fixed order: the version goes into the footer line, the
 * footer goes into the template, and the template is split at the content placeholder. Content can
 * then be written between the two halves. FillPageTemplate joins those halves around a finished
 * content string.
 */
#include "web/pages/PageTemplate.h"

#include "web/pages/HtmlText.h"

namespace WebAccess {

void ReplaceFirst(std::string& text, std::string_view placeholder, std::string_view replacement) {
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), replacement);
}

PageFrame FramePageTemplate(std::string_view pageTemplate, std::u16string_view hostVersionText) {
  std::string footer(kPageFooterLine);
  // WideToUtf8 gives an empty string for an empty version text, so the footer then shows no
  // version.
  ReplaceFirst(footer, kVersionPlaceholder, WideToUtf8(hostVersionText));

  PageFrame frame;
  frame.before.assign(pageTemplate);
  ReplaceFirst(frame.before, kFooterPlaceholder, footer);
  const std::size_t slot = frame.before.find(kContentPlaceholder);
  if (slot == std::string::npos) return frame;
  frame.hasContentSlot = true;
  // after starts just past the placeholder and before is cut at it, so the placeholder text
  // appears in neither half.
  frame.after = frame.before.substr(slot + kContentPlaceholder.size());
  frame.before.resize(slot);
  return frame;
}

std::string FillPageTemplate(std::string_view pageTemplate, std::string_view content,
                             std::u16string_view hostVersionText) {
  const PageFrame frame = FramePageTemplate(pageTemplate, hostVersionText);
  std::string page;
  page.reserve(frame.before.size() + content.size() + frame.after.size());
  page.append(frame.before);
  // Without a slot, content is skipped, and after is empty because it was never assigned.
  if (frame.hasContentSlot) page.append(content);
  page.append(frame.after);
  return page;
}

}  // namespace WebAccess
