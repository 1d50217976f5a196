// The host's text view under the share layout; the activity log appends whole lines to it
// from any thread.
#pragma once

#include "sdk/HostObject.h"

namespace Quillmoor::SDK {

class IMultiDataTextView {
 public:
  // Zero-terminated whole lines, each ending in a line feed.
  virtual void AppendNarrowText(const char* line) = 0;
  virtual void AppendWideText(const char16_t* line) = 0;
  virtual void ApplySettings(unsigned flags, int mode) = 0;

 protected:
  ~IMultiDataTextView() = default;
};

}  // namespace Quillmoor::SDK
