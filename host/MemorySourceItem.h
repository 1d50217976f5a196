// What the user drags or pastes into the stand-in host's layout view: a path and its last
// component. The view hands it to the extension's callback as the dropped item.
#pragma once

#include <string>

#include "extension/sdk/FileWorkspace.h"
#include "platform/FileAttributes.h"

namespace QMHost {

class MemorySourceItem final : public Quillmoor::SDK::ISourceItem {
 public:
  explicit MemorySourceItem(std::u16string fullPath) : fullPath_(std::move(fullPath)) {}

  std::u16string FullPath() const override { return fullPath_; }
  std::u16string Name() const override {
    std::u16string path = fullPath_;
    while (path.size() > 1 && path.back() == Platform::kPathSeparator) path.pop_back();
    const auto slash = path.rfind(Platform::kPathSeparator);
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
  }

 private:
  std::u16string fullPath_;
};

}  // namespace QMHost
