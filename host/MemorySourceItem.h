// What the user drags or pastes into the stand-in host's layout view: a path and its last
// component. The view hands it to the extension's callback as the dropped item.
#pragma once

#include <string>

#include "platform/FileAttributes.h"
#include "sdk/FileWorkspace.h"

namespace QMHost {

class MemorySourceItem final : public Quillmoor::SDK::ISourceItem {
 public:
  explicit MemorySourceItem(std::u16string fullPath)
      : fullPath_(std::move(fullPath)), name_(LastComponent(fullPath_)) {}

  const char16_t* FullPath() const override { return fullPath_.c_str(); }
  const char16_t* Name() const override { return name_.c_str(); }

 private:
  static std::u16string LastComponent(std::u16string path) {
    while (path.size() > 1 && path.back() == Platform::kPathSeparator) path.pop_back();
    const auto slash = path.rfind(Platform::kPathSeparator);
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
  }

  std::u16string fullPath_;
  std::u16string name_;
};

}  // namespace QMHost
