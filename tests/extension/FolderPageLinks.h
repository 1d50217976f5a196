// Follows links on a folder page as a browser would: by the text a person reads.
#pragma once

#include <optional>
#include <string>

namespace TestSupport {

// The target of the first link whose text is `text`, with "&amp;" decoded; nothing when the
// page has no such link.
inline std::optional<std::string> LinkTo(const std::string& page, const std::string& text) {
  const std::size_t anchorText = page.find(">" + text + "</a>");
  if (anchorText == std::string::npos) return std::nullopt;
  const std::size_t href = page.rfind("href=\"", anchorText);
  if (href == std::string::npos) return std::nullopt;
  const std::size_t start = href + 6;
  std::string target = page.substr(start, page.find('"', start) - start);
  for (std::size_t at; (at = target.find("&amp;")) != std::string::npos;) target.replace(at, 5, "&");
  return target;
}

}  // namespace TestSupport
