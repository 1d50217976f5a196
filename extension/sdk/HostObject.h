// Host objects are handed out by type and handle and released by type; everything the host
// lends the extension (views, panel, toolbar, registries) is one of them.
#pragma once

#include <cstdint>

namespace Quillmoor::SDK {

using HostHandle = std::uintptr_t;

namespace HostObjectType {
inline constexpr int FileWorkspaceView = 650;
inline constexpr int TextView = 670;
inline constexpr int ButtonBar = 710;
inline constexpr int Toolbar = 711;
inline constexpr int Panel = 1000;
inline constexpr int NamedCommandRegistry = 3400;
}  // namespace HostObjectType

class IHostObject {
 public:
  virtual ~IHostObject() = default;
};

}  // namespace Quillmoor::SDK
