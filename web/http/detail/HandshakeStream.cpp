/*
 * Removes the first Server header line of a response head, with its CRLF, and leaves the bytes
 * unchanged when no blank line ends the head.
 */
#include "web/http/detail/HandshakeStream.h"

#include "web/http/HeaderList.h"

#include <string_view>

namespace WebAccess::Http::detail {

void DropServerField(std::string& bytes) {
  std::size_t const headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) return;
  // Skips the status line. For a head of only a status line, this starts past headEnd and nothing
  // is scanned.
  std::size_t lineStart = bytes.find("\r\n") + 2;
  while (lineStart <= headEnd) {
    std::size_t const lineEnd = bytes.find("\r\n", lineStart);
    std::string_view const line(bytes.data() + lineStart, lineEnd - lineStart);
    std::size_t const colon = line.find(':');
    if (colon != std::string_view::npos && HeaderNamesEqual(line.substr(0, colon), "Server")) {
      bytes.erase(lineStart, lineEnd + 2 - lineStart);
      return;
    }
    lineStart = lineEnd + 2;
  }
}

}  // namespace WebAccess::Http::detail
