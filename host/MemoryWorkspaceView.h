// The stand-in host's share layout view: rows in memory, with the parent/child structure,
// collections and callback notifications of the real view. Used by qmhost and by tests.
// Not thread-safe, like the real view: the host's UI thread drives it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/MemoryHostObject.h"
#include "sdk/FileWorkspace.h"

namespace QMHost {

class MemoryRow final : public Quillmoor::SDK::IFileWorkspaceRow {
 public:
  MemoryRow(MemoryRow* parent, std::u16string target, std::u16string displayName, std::uint32_t attributes,
            Quillmoor::SDK::IRowPayload* payload, bool dropped);

  const char16_t* DisplayName() const override { return displayName_.c_str(); }
  // Built from the parents' names when asked, so that it follows a renamed parent; valid until
  // the next call.
  const char16_t* DisplayParentPath() const override;
  const char16_t* TargetFolder() const override { return targetFolder_.c_str(); }
  const char16_t* TargetName() const override { return targetName_.c_str(); }
  const char16_t* FullTarget() const override { return target_.c_str(); }
  bool IsVirtual() const override { return target_.empty(); }
  std::uint32_t Attributes() const override { return attributes_; }
  Quillmoor::SDK::IRowPayload* Payload() const override { return payload_; }

  MemoryRow* Parent() const { return parent_; }
  bool Dropped() const { return dropped_; }
  std::vector<std::unique_ptr<MemoryRow>>& Children() { return children_; }
  const std::vector<std::unique_ptr<MemoryRow>>& Children() const { return children_; }
  // Test hook: the host renames a row in place.
  void SetDisplayName(std::u16string name) { displayName_ = std::move(name); }
  void SetTarget(std::u16string target);

 private:
  MemoryRow* parent_;
  std::u16string target_;
  std::u16string targetFolder_;
  std::u16string targetName_;
  mutable std::u16string displayParentPath_;
  std::u16string displayName_;
  std::uint32_t attributes_;
  Quillmoor::SDK::IRowPayload* payload_;
  bool dropped_;
  std::vector<std::unique_ptr<MemoryRow>> children_;
};

struct MemoryColumn {
  std::u16string caption;
  int width;
  std::uint32_t flags;
  int columnId;
};

class MemoryWorkspaceView final : public Quillmoor::SDK::IFileWorkspaceView, public MemoryHostObject {
 public:
  void* Interface(int type) override;
  void SetCallback(Quillmoor::SDK::IFileWorkspaceCallback* callback) override { callback_ = callback; }
  Quillmoor::SDK::IFileWorkspaceRow* AddRow(Quillmoor::SDK::IFileWorkspaceRow* parent, const char16_t* target,
                                            const char16_t* displayName, std::uint32_t attributes,
                                            Quillmoor::SDK::IRowPayload* payload, bool dropped) override;
  void RemoveRow(Quillmoor::SDK::IFileWorkspaceRow* row) override;
  void Clear() override;
  void Refresh() override { ++refreshCount_; }
  Quillmoor::SDK::IFileWorkspaceRow* FindChild(Quillmoor::SDK::IFileWorkspaceRow* parent,
                                               const char16_t* name) const override;
  void AddColumn(const char16_t* caption, int width, std::uint32_t flags, int columnId) override;
  void EndColumns() override { columnsClosed_ = true; }
  Quillmoor::SDK::IPCollection* Rows(const char16_t* path) override;
  Quillmoor::SDK::IPCollection* ChildRows(Quillmoor::SDK::IFileWorkspaceRow* row) override;
  void ApplyDefaultAppearance() override {}
  void ApplyAppearance(const std::uint8_t*, int, int) override {}
  void ApplyAppearanceFlags(int) override {}
  bool IsVirtualFolder(Quillmoor::SDK::IFileWorkspaceRow* row) const override;

  Quillmoor::SDK::IFileWorkspaceCallback* Callback() const { return callback_; }
  const std::vector<std::unique_ptr<MemoryRow>>& TopRows() const { return rows_; }
  const std::vector<MemoryColumn>& Columns() const { return columns_; }
  bool ColumnsClosed() const { return columnsClosed_; }
  int RefreshCount() const { return refreshCount_; }
  // Collections handed out and not yet released; a leak shows as a non-zero count.
  int OpenCollections() const { return openCollections_; }
  // The column texts the host would show for a row, asked through the callback.
  std::u16string ColumnText(Quillmoor::SDK::IFileWorkspaceRow* row, int columnId, std::size_t capacity = 4096) const;

 private:
  friend class MemoryCollection;
  std::vector<std::unique_ptr<MemoryRow>>& SiblingsOf(MemoryRow* parent);
  void NotifyRemoved(MemoryRow& row);

  Quillmoor::SDK::IFileWorkspaceCallback* callback_ = nullptr;
  std::vector<std::unique_ptr<MemoryRow>> rows_;
  std::vector<MemoryColumn> columns_;
  bool columnsClosed_ = false;
  int refreshCount_ = 0;
  int openCollections_ = 0;
};

}  // namespace QMHost
