// Prints the listing's Size column text for each byte count read from standard input, one per
// line, so the uploader's own formatting can be compared with it.
#include <cstdint>
#include <iostream>

#include "web/pages/DisplayFormat.h"

int main() {
  std::uint64_t bytes = 0;
  while (std::cin >> bytes) std::cout << WebAccess::FormatFileSize(bytes) << '\n';
  return std::cin.eof() ? 0 : 1;
}
