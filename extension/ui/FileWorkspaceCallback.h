// The share layout view's callback: the host asks it for column texts and reports through it
// what the user does in the view — drops, removals, context menu commands, clearing. Every
// change is mirrored into the plugin's item cache, which the web side reads.
//
// Ownership: the plugin holds this object by shared ownership and the view a plain pointer to
// it. Every operation the view calls answers without letting an exception out. The view, the item cache and the host
// application are borrowed and outlive it; the root row is borrowed from the view and forgotten when the view drops it.
// UI thread only.
#pragma once

#include <cstddef>
#include <string>

#include "sdk/FileWorkspace.h"
#include "sdk/HostApplication.h"
#include "web/share/FileWorkItem.h"

class DIDozIdadar_FileWorkspaceCallback final : public Quillmoor::SDK::IFileWorkspaceCallback {
 public:
  // Context menu entries, as offsets from the base command id the host passes.
  static constexpr int kAddVirtualFolderCommand = 10;
  static constexpr int kRemoveCommand = 20;
  static constexpr int kPropertiesCommand = 100;

  // Column ids the view asks texts for.
  static constexpr int kNameColumn = 1;
  static constexpr int kTypeColumn = 10;
  static constexpr int kAccessColumn = 11;
  static constexpr int kReferenceColumn = 12;

  DIDozIdadar_FileWorkspaceCallback(Quillmoor::SDK::IFileWorkspaceView& view, Quillmoor::SDK::IFileWorkspaceRow* root,
                                    DIDozIdadar_FileWorkItemCache& cache, Quillmoor::SDK::IHostApplication& host);

  ~DIDozIdadar_FileWorkspaceCallback() = default;
  DIDozIdadar_FileWorkspaceCallback(const DIDozIdadar_FileWorkspaceCallback&) = delete;
  DIDozIdadar_FileWorkspaceCallback& operator=(const DIDozIdadar_FileWorkspaceCallback&) = delete;

  // The view never destroys its callback; the slot destroys as the host's compiler would.
  IFileWorkspaceCallback* DeletingDestructor(unsigned flags) override;
  const char16_t* Name() const override { return u""; }
  bool ColumnText(char16_t* buffer, std::size_t capacity, Quillmoor::SDK::IFileWorkspaceRow* row,
                  int columnId) override;
  bool RowDropped(Quillmoor::SDK::IFileWorkspaceRow* parent, const Quillmoor::SDK::ISourceItem* source) override;
  bool RowRemoved(Quillmoor::SDK::IFileWorkspaceRow* row) override;
  bool ContextMenu(Quillmoor::SDK::MenuHandle menu, Quillmoor::SDK::IFileWorkspaceRow* row, int baseCommandId) override;
  bool MenuCommand(Quillmoor::SDK::IFileWorkspaceRow* row, int commandOffset) override;
  void ViewCleared() override;

  // The "[Root]" row every layout hangs below; null after the view was cleared.
  Quillmoor::SDK::IFileWorkspaceRow* Root() const { return root_; }
  void SetRoot(Quillmoor::SDK::IFileWorkspaceRow* root) { root_ = root; }

 private:
  bool WriteColumnText(char16_t* buffer, std::size_t capacity, Quillmoor::SDK::IFileWorkspaceRow* row, int columnId);
  bool FillContextMenu(Quillmoor::SDK::MenuHandle menu, Quillmoor::SDK::IFileWorkspaceRow* row, int baseCommandId);
  bool RunMenuCommand(Quillmoor::SDK::IFileWorkspaceRow* row, int commandOffset);
  void RemoveItem(Quillmoor::SDK::IFileWorkspaceRow* row);
  void AddVirtualFolder(Quillmoor::SDK::IFileWorkspaceRow* row);
  bool EditProperties(Quillmoor::SDK::IFileWorkspaceRow* row);

  Quillmoor::SDK::IFileWorkspaceView& view_;
  Quillmoor::SDK::IFileWorkspaceRow* root_;
  DIDozIdadar_FileWorkItemCache& cache_;
  Quillmoor::SDK::IHostApplication& host_;
};
