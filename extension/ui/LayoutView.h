// Builds the share layout view in the share panel: the host's list view control with its
// appearance and columns, the callback that serves it, and the initial "[Root]" row with its
// "Virtual Folder" child.
#pragma once

#include <memory>

#include "extension/ui/FileWorkspaceCallback.h"
#include "sdk/FileWorkspace.h"
#include "sdk/HostApplication.h"
#include "web/share/FileWorkItem.h"

struct LayoutViewControl {
  Quillmoor::SDK::HostHandle handle = 0;
  // Borrowed from the host; null when the host gave no view object for the control, in which
  // case nothing else was set up.
  Quillmoor::SDK::IFileWorkspaceView* view = nullptr;
};

// `callback` is the plugin's shared callback; it is replaced by the new view's callback.
LayoutViewControl CreateLayoutView(Quillmoor::SDK::IHostApplication& host, Quillmoor::SDK::IPanel& panel,
                                   DIDozIdadar_FileWorkItemCache& cache,
                                   std::shared_ptr<DIDozIdadar_FileWorkspaceCallback>& callback);
