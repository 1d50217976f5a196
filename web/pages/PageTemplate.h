// Fills the page template delivered beside the library: the page content and the footer
// line with the host's version. The template is raw UTF-8 and nothing in it is interpreted
// except the first occurrence of each placeholder.
#pragma once

#include <string>
#include <string_view>

namespace WebAccess {

inline constexpr std::string_view kContentPlaceholder = "<!-- PLACEHOLDER - CONTENT -->";
inline constexpr std::string_view kFooterPlaceholder = "%%PAGE_FOOTER%%";
inline constexpr std::string_view kVersionPlaceholder = "%VER%";

// The footer of every page: the host product with its version, and its maker's site.
inline constexpr std::string_view kPageFooterLine =
    "<p class=\"page-footer\">Shared from Quillmoor %VER% with QM WebAccess &middot; "
    "<a href=\"https://example.org/quillmoor/\" target=\"_blank\" rel=\"noopener noreferrer\">About Quillmoor</a></p>";

// Replaces the first occurrence of placeholder in text; a missing placeholder leaves text as it is.
void ReplaceFirst(std::string& text, std::string_view placeholder, std::string_view replacement);

// The filled template split at its content slot, for pages whose content is written straight
// into the body after `before` instead of being built apart and copied in. Without a content
// slot, `before` is the whole page and the content is left out.
struct PageFrame {
  std::string before;
  std::string after;
  bool hasContentSlot = false;
};
PageFrame FramePageTemplate(std::string_view pageTemplate, std::u16string_view hostVersionText);

// The footer goes in before the content, so placeholder texts inside the content (which
// carries names chosen by others) are never replaced.
std::string FillPageTemplate(std::string_view pageTemplate, std::string_view content,
                             std::u16string_view hostVersionText);

}  // namespace WebAccess
