// Path texts written with "/" in a test, turned into the platform's own separators.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/FileAttributes.h"

namespace TestSupport {

inline std::u16string WithNativeSeparators(std::u16string_view path) {
  std::u16string native(path);
  std::replace(native.begin(), native.end(), u'/', Platform::kPathSeparator);
  return native;
}

}  // namespace TestSupport
