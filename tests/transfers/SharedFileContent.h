// Everything a shared file opened for reading holds from its current position, read through
// the handle that was proved to lie inside its root.
#pragma once

#include <string>

#include "web/share/SharedPath.h"

namespace TransfersTest {

inline std::string ReadAll(const WebAccess::SharedReadFile& shared) {
  std::string content;
  char buffer[64];
  while (const auto got = shared.file.Read(buffer, sizeof buffer)) {
    if (*got == 0) break;
    content.append(buffer, *got);
  }
  return content;
}

}  // namespace TransfersTest
