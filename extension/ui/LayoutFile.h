// Saving the share layout to an XML file and loading it back (the plugin's Save layout and
// Load layout commands). The file's root element "DIDozIdadar" holds one "item" element per
// layout row below "[Root]", nested as the rows are; each carries "displayName", "target" and
// "access". The "[Root]" row itself is not written: loading always creates a fresh "[Root]"
// and reads the file's top-level items into it, so a saved layout loads back unchanged.
#pragma once

#include "extension/ui/FileWorkspaceCallback.h"
#include "sdk/FileWorkspace.h"
#include "sdk/HostApplication.h"
#include "web/share/FileWorkItem.h"

// The file dialog record both commands hand to the host.
std::unique_ptr<Quillmoor::SDK::FileDialogRecord> LayoutFileDialogRecord();

// Asks the host for a file name and writes the layout there. Nothing happens without a view or
// when the dialog is cancelled; a failed save is not reported.
void OnSaveLayout(Quillmoor::SDK::IHostApplication& host, Quillmoor::SDK::IFileWorkspaceView* view,
                  const DIDozIdadar_FileWorkspaceCallback* callback);

// Asks the host for a layout file and, when the host can read it as XML, replaces the layout
// with it. Items whose target is gone are left out with everything below them; rights are
// taken as Read and Write only. A file that is not XML leaves the layout as it was.
void OnLoadLayout(Quillmoor::SDK::IHostApplication& host, Quillmoor::SDK::IFileWorkspaceView* view,
                  DIDozIdadar_FileWorkspaceCallback* callback, DIDozIdadar_FileWorkItemCache& cache);
