// Rows of the share layout and their payloads. Every row the extension adds to the host's
// layout view carries a fresh DIDozIdadar_FileWorkItem (new id, valid, Read | Write | Delete);
// the payload also goes into the plugin's item cache, whose listeners hear of it at once.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/FileWorkspace.h"
#include "web/share/FileWorkItem.h"

namespace LayoutAttributes {
// The root node and the virtual folders of a new panel or a loaded layout: directory, read-only.
inline constexpr std::uint32_t FixedVirtualFolder = 0x11;
// Virtual folders the user adds from the context menu: directory.
inline constexpr std::uint32_t VirtualFolder = 0x10;
inline constexpr std::uint32_t Directory = 0x10;
}  // namespace LayoutAttributes

// The payload of a row, or null when the row has none of ours.
DIDozIdadar_FileWorkItem* LayoutPayload(const Quillmoor::SDK::IFileWorkspaceRow* row);

// Adds a row with a new payload, puts the payload into the cache and tells its listeners.
// Returns the row the view gave back.
Quillmoor::SDK::IFileWorkspaceRow* AddLayoutRow(Quillmoor::SDK::IFileWorkspaceView& view,
                                                DIDozIdadar_FileWorkItemCache& cache,
                                                Quillmoor::SDK::IFileWorkspaceRow* parent, const std::u16string& target,
                                                const std::u16string& displayName, std::uint32_t attributes,
                                                bool dropped);

// A virtual folder (empty target) or a reference to an existing folder or file, below parent
// (null: top level). Nothing is added, and null returned, when the target's attributes cannot
// be read.
Quillmoor::SDK::IFileWorkspaceRow* AddLayoutItem(Quillmoor::SDK::IFileWorkspaceView& view,
                                                 DIDozIdadar_FileWorkItemCache& cache,
                                                 Quillmoor::SDK::IFileWorkspaceRow* parent,
                                                 const std::u16string& displayName, std::u16string_view target = {});
