// Host objects are handed out by type and handle and released by type; everything the host
// lends the extension (views, panel, toolbar, registries) is one of them.
//
// Every interface in this folder crosses the boundary between the host, built with Microsoft's
// compiler, and the extension, built with another. They keep to what both compilers lay out the
// same way: single inheritance, no virtual destructor (the one slot that destroys is named where
// the host calls it), no overloaded virtual operations, no C++ library types, references or
// exceptions across the boundary; texts are zero-terminated UTF-16 (or narrow where said),
// records are plain structs, and operations return only integers, booleans and pointers.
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

// The bit of a deleting destructor's flags that also frees the object's memory.
inline constexpr unsigned kDeleteMemory = 0x1;

}  // namespace Quillmoor::SDK
