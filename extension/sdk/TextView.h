// The host's text view under the share layout; the activity log appends whole lines to it
// from any thread.
#pragma once

#include <string_view>

#include "extension/sdk/HostObject.h"

namespace Quillmoor::SDK {

class IMultiDataTextView : public IHostObject {
 public:
  virtual void AppendText(std::string_view narrowLine) = 0;
  virtual void AppendText(std::u16string_view line) = 0;
  virtual void ApplySettings(unsigned flags, int mode) = 0;
};

}  // namespace Quillmoor::SDK
