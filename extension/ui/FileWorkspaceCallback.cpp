/*
 * Answers the share layout view's callbacks and keeps the item cache in step with the rows. The
 * column, drop, removal, clearing and menu slots run their work inside Extension::Guarded, so a
 * throw becomes false or nothing. Column texts come from the row and from the payload that
 * LayoutPayload finds for it. Drops and new virtual folders go through AddLayoutRow. Removals and
 * clearing go through the cache's Remove or Clear, then NotifyChanged. Properties rewrites only
 * the Read and Write bits of a payload's access.
 */
#include "extension/ui/FileWorkspaceCallback.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "extension/ui/BoundaryGuard.h"
#include "extension/ui/LayoutItem.h"
#include "extension/ui/PropertiesDlg.h"
#include "platform/FileAttributes.h"
#include "platform/ui/Control.h"
#include "web/share/AccessRights.h"

namespace SDK = Quillmoor::SDK;
namespace Access = WebAccess::Access;

namespace {

// Copies as much of the text as fits with its terminator; false when nothing fits at all.
bool CopyBounded(char16_t* buffer, std::size_t capacity, std::u16string_view text) {
  // A null buffer or zero capacity writes nothing and reports false. Capacity 1 writes only the
  // terminator and reports true.
  if (buffer == nullptr || capacity == 0) return false;
  // One unit is kept for the terminator: with capacity 5, "Folder" is written as "Fold" plus the
  // zero.
  const std::size_t length = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), length, buffer);
  buffer[length] = u'\0';
  return true;
}

std::u16string TypeText(const SDK::IFileWorkspaceRow& row) {
  // A row without the Directory bit is a file. A directory row with an empty target is shown as a
  // virtual folder.
  if ((row.Attributes() & LayoutAttributes::Directory) == 0) return u"File";
  return std::u16string_view(row.FullTarget()).empty() ? u"Folder (Virtual)" : u"Folder";
}

std::u16string AccessText(WebAccess::AccessRights access) {
  constexpr std::pair<WebAccess::AccessRights, std::u16string_view> kNames[] = {
      {Access::Read, u"Read"}, {Access::Write, u"Write"}, {Access::Create, u"Create"}, {Access::Delete, u"Delete"}};
  std::u16string text;
  // Reading the bits against this table fixes the order of the names, whatever the bit values are:
  // Read|Delete gives "Read, Delete", and no bits gives an empty string.
  for (const auto& [bit, name] : kNames) {
    if ((access & bit) == 0) continue;
    if (!text.empty()) text += u", ";
    text += name;
  }
  return text;
}

// "  Docs \n" becomes "Docs", and all-blank input gives an empty string. Once a first non-blank is
// found, find_last_not_of cannot fail.
std::u16string TrimName(std::u16string_view name) {
  constexpr std::u16string_view kBlank = u" \t\r\n";
  const auto first = name.find_first_not_of(kBlank);
  if (first == std::u16string_view::npos) return {};
  return std::u16string(name.substr(first, name.find_last_not_of(kBlank) - first + 1));
}

}  // namespace

DIDozIdadar_FileWorkspaceCallback::DIDozIdadar_FileWorkspaceCallback(SDK::IFileWorkspaceView& view,
                                                                     SDK::IFileWorkspaceRow* root,
                                                                     DIDozIdadar_FileWorkItemCache& cache,
                                                                     SDK::IHostApplication& host)
    : view_(view), root_(root), cache_(cache), host_(host) {}

// With kDeleteMemory set, the object is freed. Otherwise only the destructor runs and the memory
// stays with the caller.
SDK::IFileWorkspaceCallback* DIDozIdadar_FileWorkspaceCallback::DeletingDestructor(unsigned flags) {
  if ((flags & SDK::kDeleteMemory) != 0) {
    delete this;
  } else {
    this->~DIDozIdadar_FileWorkspaceCallback();
  }
  return this;
}

bool DIDozIdadar_FileWorkspaceCallback::ColumnText(char16_t* buffer, std::size_t capacity, SDK::IFileWorkspaceRow* row,
                                                   int columnId) {
  return Extension::Guarded(false, [&] { return WriteColumnText(buffer, capacity, row, columnId); });
}

bool DIDozIdadar_FileWorkspaceCallback::WriteColumnText(char16_t* buffer, std::size_t capacity,
                                                        SDK::IFileWorkspaceRow* row, int columnId) {
  // A row without a payload gets no text in any column.
  const DIDozIdadar_FileWorkItem* payload = LayoutPayload(row);
  if (payload == nullptr) return false;
  switch (columnId) {
    case kNameColumn:
      return CopyBounded(buffer, capacity, row->DisplayName());
    case kTypeColumn:
      return CopyBounded(buffer, capacity, TypeText(*row));
    case kAccessColumn:
      // The access is read with load because it is atomic and lives in the cache that the web side
      // reads.
      return CopyBounded(buffer, capacity, AccessText(payload->access.load()));
    case kReferenceColumn:
      return CopyBounded(buffer, capacity, row->FullTarget());
    default:
      return false;
  }
}

bool DIDozIdadar_FileWorkspaceCallback::RowDropped(SDK::IFileWorkspaceRow* parent, const SDK::ISourceItem* source) {
  // A drop always reports true: with no source, when the path has no attributes, or when adding
  // throws.
  if (source == nullptr) return true;
  Extension::Guarded([&] {
    const std::u16string path = source->FullPath();
    const Platform::AttributeQuery query = Platform::QueryFileAttributes(path);
    // If the attribute query returns no data, the dropped item is skipped without a message.
    if (query.data) AddLayoutRow(view_, cache_, parent, path, source->Name(), query.data->attributes, true);
  });
  return true;
}

bool DIDozIdadar_FileWorkspaceCallback::RowRemoved(SDK::IFileWorkspaceRow* row) {
  // The view forgets the row after this call; so does this object.
  if (row == root_) root_ = nullptr;
  Extension::Guarded([&] {
    cache_.Remove(row != nullptr ? row->Payload() : nullptr);
    // The cache is told after each removal so the web side sees the layout as it now is.
    cache_.NotifyChanged();
  });
  return true;
}

void DIDozIdadar_FileWorkspaceCallback::ViewCleared() {
  // Root() stays null until SetRoot gives the view a new root row.
  root_ = nullptr;
  Extension::Guarded([&] {
    cache_.Clear();
    cache_.NotifyChanged();
  });
}

bool DIDozIdadar_FileWorkspaceCallback::ContextMenu(SDK::MenuHandle menu, SDK::IFileWorkspaceRow* row,
                                                    int baseCommandId) {
  if (row == nullptr) return false;
  return Extension::Guarded(false, [&] { return FillContextMenu(menu, row, baseCommandId); });
}

bool DIDozIdadar_FileWorkspaceCallback::FillContextMenu(SDK::MenuHandle menu, SDK::IFileWorkspaceRow* row,
                                                        int baseCommandId) {
  SDK::IMenuManager* menus = host_.MenuManager();
  SDK::IMenu* target = menus != nullptr ? menus->MenuFromHandle(menu) : nullptr;
  // Entry ids are the base plus an offset. With base 1000, the entries are 1010, 1020 and 1100,
  // and MenuCommand gets the offset back. If there is no menu manager or the handle is unknown, no
  // entries are added but the result is still true.
  const auto append = [&](int offset, const std::u16string& text) {
    if (target != nullptr) target->AppendItem(baseCommandId + offset, text.c_str());
  };
  // The root can only take virtual folders; it cannot be removed or edited.
  if (row == root_) {
    append(kAddVirtualFolderCommand, u"Add Virtual Folder");
    return true;
  }
  if (LayoutPayload(row) == nullptr) return true;
  // Only virtual folders offer a virtual subfolder; files and real folders do not.
  if (view_.IsVirtualFolder(row)) append(kAddVirtualFolderCommand, u"Add Virtual Folder");
  append(kRemoveCommand, u"Remove");
  append(kPropertiesCommand, u"Properties");
  return true;
}

bool DIDozIdadar_FileWorkspaceCallback::MenuCommand(SDK::IFileWorkspaceRow* row, int commandOffset) {
  return Extension::Guarded(false, [&] { return RunMenuCommand(row, commandOffset); });
}

bool DIDozIdadar_FileWorkspaceCallback::RunMenuCommand(SDK::IFileWorkspaceRow* row, int commandOffset) {
  // Remove and Add Virtual Folder report false. Properties reports what EditProperties returns,
  // which is true even when the dialog is cancelled.
  switch (commandOffset) {
    case kRemoveCommand:
      RemoveItem(row);
      return false;
    case kAddVirtualFolderCommand:
      AddVirtualFolder(row);
      return false;
    case kPropertiesCommand:
      return EditProperties(row);
    default:
      return false;
  }
}

void DIDozIdadar_FileWorkspaceCallback::RemoveItem(SDK::IFileWorkspaceRow* row) {
  // The cache is not touched here; RowRemoved updates it when the view drops the row.
  if (LayoutPayload(row) == nullptr) return;
  const int answer = host_.MessageBox(u"Remove", u"Are you sure you want to remove this item?",
                                      SDK::MessageBoxFlags::YesNo | SDK::MessageBoxFlags::IconQuestion);
  // The view reports the removal back through RowRemoved.
  if (answer == SDK::MessageBoxResult::Yes) view_.RemoveRow(row);
}

void DIDozIdadar_FileWorkspaceCallback::AddVirtualFolder(SDK::IFileWorkspaceRow* row) {
  char16_t input[SDK::kInputBoxCapacity] = {};
  if (!host_.InputBox(u"Virtual Folder Name", u"Enter Folder Name", input)) return;
  // Forcing the last unit to zero keeps the name within the buffer even when the box filled it.
  input[SDK::kInputBoxCapacity - 1] = u'\0';
  const std::u16string name = TrimName(input);
  // The trimmed name is the one checked against the parent's children and the one added, so
  // surrounding blanks do not create a second folder.
  if (view_.FindChild(row, name.c_str()) != nullptr) {
    host_.MessageBox(u"Error", u"Folder already exists", SDK::MessageBoxFlags::IconWarning);
    return;
  }
  AddLayoutRow(view_, cache_, row, std::u16string(), name, LayoutAttributes::VirtualFolder, true);
}

bool DIDozIdadar_FileWorkspaceCallback::EditProperties(SDK::IFileWorkspaceRow* row) {
  DIDozIdadar_FileWorkItem* payload = LayoutPayload(row);
  // The root and rows without a payload open no dialog and report false.
  if (row == root_ || payload == nullptr) return false;
  const WebAccess::AccessRights access = payload->access.load();
  PropertiesDlg dialog(row->DisplayName(), (access & Access::Write) != 0, (access & Access::Read) != 0);
  // Cancelling reports true and leaves the access unchanged.
  if (dialog.RunModal(host_.ActiveWindow()) != Platform::Ui::CommandId::Ok) return true;

  // Create and Delete are not the dialog's to change.
  const WebAccess::AccessRights granted =
      (dialog.UploadAllowed() ? Access::Write : 0) | (dialog.DownloadAllowed() ? Access::Read : 0);
  // Access is read again and swapped in a loop so that bits another thread changes in the meantime
  // survive. On failure, compare_exchange_weak reloads current. For example, Read|Delete with only
  // upload ticked becomes Write|Delete.
  WebAccess::AccessRights current = payload->access.load();
  while (!payload->access.compare_exchange_weak(current, (current & ~(Access::Read | Access::Write)) | granted)) {
  }
  cache_.NotifyChanged();
  // The view is refreshed after the cache is told, so the Access column shows the new rights.
  view_.Refresh();
  return true;
}
