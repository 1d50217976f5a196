// The host's share layout view: a tree of rows in a list view, its row collections and the
// callback through which the view asks the extension for column texts and reports edits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/HostObject.h"

namespace Quillmoor::SDK {

// Opaque user data the extension attaches to a row; the view keeps a plain pointer to it and
// never looks inside.
struct IRowPayload {};

// Texts a row hands out are never null; they belong to the row and stay valid while it is in
// the view.
class IFileWorkspaceRow {
 public:
  virtual const char16_t* DisplayName() const = 0;
  virtual const char16_t* DisplayParentPath() const = 0;
  // The two target parts: folder (may or may not end with a separator) and last component.
  virtual const char16_t* TargetFolder() const = 0;
  virtual const char16_t* TargetName() const = 0;
  virtual const char16_t* FullTarget() const = 0;
  virtual bool IsVirtual() const = 0;
  virtual std::uint32_t Attributes() const = 0;
  virtual IRowPayload* Payload() const = 0;

 protected:
  ~IFileWorkspaceRow() = default;
};

// A snapshot of rows handed out by the view; the receiver releases it.
class IPCollection {
 public:
  virtual void Rewind() = 0;
  virtual IFileWorkspaceRow* Next() = 0;
  virtual std::size_t Count() const = 0;
  virtual IFileWorkspaceRow* RowAt(std::size_t index) const = 0;
  virtual void Release() = 0;

 protected:
  ~IPCollection() = default;
};

// What the user dropped or pasted into the view.
class ISourceItem {
 public:
  virtual const char16_t* FullPath() const = 0;
  virtual const char16_t* Name() const = 0;

 protected:
  ~ISourceItem() = default;
};

using MenuHandle = std::uintptr_t;

// The view holds a plain pointer to its callback and never destroys it; the first slot is the
// destructor in the host compiler's form all the same, so the slots after it sit where the host
// calls them.
class IFileWorkspaceCallback {
 public:
  virtual IFileWorkspaceCallback* DeletingDestructor(unsigned flags) = 0;
  virtual const char16_t* Name() const = 0;
  virtual bool ColumnText(char16_t* buffer, std::size_t capacity, IFileWorkspaceRow* row, int columnId) = 0;
  virtual bool RowDropped(IFileWorkspaceRow* parent, const ISourceItem* source) = 0;
  virtual bool RowRemoved(IFileWorkspaceRow* row) = 0;
  virtual bool ContextMenu(MenuHandle menu, IFileWorkspaceRow* row, int baseCommandId) = 0;
  virtual bool MenuCommand(IFileWorkspaceRow* row, int commandOffset) = 0;
  virtual void ViewCleared() = 0;

 protected:
  ~IFileWorkspaceCallback() = default;
};

class IFileWorkspaceView {
 public:
  virtual void SetCallback(IFileWorkspaceCallback* callback) = 0;
  // Adds a row under parent (null: top level). `dropped` marks rows the user added by hand.
  virtual IFileWorkspaceRow* AddRow(IFileWorkspaceRow* parent, const char16_t* target, const char16_t* displayName,
                                    std::uint32_t attributes, IRowPayload* payload, bool dropped) = 0;
  // Removes the row and its children; the callback hears RowRemoved for each of them.
  virtual void RemoveRow(IFileWorkspaceRow* row) = 0;
  // Removes every row; the callback hears ViewCleared.
  virtual void Clear() = 0;
  virtual void Refresh() = 0;
  virtual IFileWorkspaceRow* FindChild(IFileWorkspaceRow* parent, const char16_t* name) const = 0;
  virtual void AddColumn(const char16_t* caption, int width, std::uint32_t flags, int columnId) = 0;
  virtual void EndColumns() = 0;
  // Rows at the top level for an empty path; the caller releases the collection.
  virtual IPCollection* Rows(const char16_t* path) = 0;
  virtual IPCollection* ChildRows(IFileWorkspaceRow* row) = 0;
  // Appearance taken from the host's list settings.
  virtual void ApplyDefaultAppearance() = 0;
  virtual void ApplyAppearance(const std::uint8_t* record, int a, int b) = 0;
  virtual void ApplyAppearanceFlags(int c) = 0;
  // Whether the view shows this row as a virtual folder (context menu).
  virtual bool IsVirtualFolder(IFileWorkspaceRow* row) const = 0;

 protected:
  ~IFileWorkspaceView() = default;
};

}  // namespace Quillmoor::SDK
