// Prints the listing's Modified column text for each FILETIME read from standard input, one per
// line, so the listing script's reading of those times can be checked against it.
#include <cstdint>
#include <iostream>

#include "web/pages/DisplayFormat.h"

int main() {
  std::uint64_t time = 0;
  while (std::cin >> time) std::cout << WebAccess::FormatModifiedTime(time) << '\n';
  return std::cin.eof() ? 0 : 1;
}
