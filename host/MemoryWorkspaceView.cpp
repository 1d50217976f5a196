/*
 * Keeps rows as a tree of owned MemoryRow objects: top rows in the view, the rest in their
 * parent's children. RemoveRow reports the row and all its descendants to the callback, children
 * first, before destroying them. Clear destroys everything with a single notice. Rows and
 * ChildRows return heap collections of raw row pointers that the caller must Release, and the view
 * counts the open ones. Column text comes from the extension's callback through a buffer.
 */
#include "host/MemoryWorkspaceView.h"

#include <algorithm>

#include "platform/FileAttributes.h"

namespace QMHost {

using Quillmoor::SDK::IFileWorkspaceRow;
using Quillmoor::SDK::IPCollection;

namespace {

constexpr char16_t kSeparator = Platform::kPathSeparator;

// Where the last path component starts, skipping trailing separators. Writing the separator as /,
// "/a/b/" gives 3, so the name keeps its trailing separator; "/a" gives 1 and "a" gives 0.
std::size_t NameStart(const std::u16string& target) {
  std::size_t end = target.size();
  while (end > 1 && target[end - 1] == kSeparator) --end;
  const auto slash = target.rfind(kSeparator, end - 1);
  return slash == std::u16string::npos ? 0 : slash + 1;
}

}  // namespace

// A snapshot of row pointers; the rows outlive it as long as the view is not edited meanwhile.
class MemoryCollection final : public IPCollection {
 public:
  MemoryCollection(MemoryWorkspaceView& view, std::vector<IFileWorkspaceRow*> rows)
      : view_(view), rows_(std::move(rows)) {
    ++view_.openCollections_;
  }
  void Rewind() override { next_ = 0; }
  IFileWorkspaceRow* Next() override { return next_ < rows_.size() ? rows_[next_++] : nullptr; }
  std::size_t Count() const override { return rows_.size(); }
  IFileWorkspaceRow* RowAt(std::size_t index) const override { return index < rows_.size() ? rows_[index] : nullptr; }
  // The private destructor makes Release the way to free a collection, so the open count drops
  // with each one freed.
  void Release() override {
    --view_.openCollections_;
    delete this;
  }

 private:
  ~MemoryCollection() = default;
  MemoryWorkspaceView& view_;
  std::vector<IFileWorkspaceRow*> rows_;
  std::size_t next_ = 0;
};

MemoryRow::MemoryRow(MemoryRow* parent, std::u16string target, std::u16string displayName, std::uint32_t attributes,
                     Quillmoor::SDK::IRowPayload* payload, bool dropped)
    : parent_(parent),
      displayName_(std::move(displayName)),
      attributes_(attributes),
      payload_(payload),
      dropped_(dropped) {
  SetTarget(std::move(target));
}

// Recursively builds the parent's own parent path, then a separator, then the parent's display
// name. A top row gives empty text, and a row under A then B gives A, separator, B.
const char16_t* MemoryRow::DisplayParentPath() const {
  displayParentPath_.clear();
  if (parent_ != nullptr) {
    displayParentPath_ = parent_->DisplayParentPath();
    if (!displayParentPath_.empty()) displayParentPath_.push_back(kSeparator);
    displayParentPath_ += parent_->displayName_;
  }
  return displayParentPath_.c_str();
}

void MemoryRow::SetTarget(std::u16string target) {
  target_ = std::move(target);
  targetFolder_ = target_.substr(0, NameStart(target_));
  targetName_ = target_.substr(NameStart(target_));
  // The file-system root has no name part of its own.
  if (targetName_ == std::u16string(1, kSeparator)) targetName_.clear();
}

void* MemoryWorkspaceView::Interface(int type) {
  return type == Quillmoor::SDK::HostObjectType::FileWorkspaceView
             ? static_cast<Quillmoor::SDK::IFileWorkspaceView*>(this)
             : nullptr;
}

IFileWorkspaceRow* MemoryWorkspaceView::AddRow(IFileWorkspaceRow* parent, const char16_t* target,
                                               const char16_t* displayName, std::uint32_t attributes,
                                               Quillmoor::SDK::IRowPayload* payload, bool dropped) {
  // The parent must be null for a top row or be a row of this view, since the cast assumes a
  // MemoryRow.
  auto* parentRow = static_cast<MemoryRow*>(parent);
  auto row = std::make_unique<MemoryRow>(parentRow, target != nullptr ? target : u"",
                                         displayName != nullptr ? displayName : u"", attributes, payload, dropped);
  IFileWorkspaceRow* added = row.get();
  // The row lives on the heap, so the returned pointer stays valid when the sibling vector grows.
  SiblingsOf(parentRow).push_back(std::move(row));
  return added;
}

std::vector<std::unique_ptr<MemoryRow>>& MemoryWorkspaceView::SiblingsOf(MemoryRow* parent) {
  return parent == nullptr ? rows_ : parent->Children();
}

void MemoryWorkspaceView::NotifyRemoved(MemoryRow& row) {
  // Depth first, so the callback sees each descendant before its ancestor while all of them are
  // still alive.
  for (auto& child : row.Children()) NotifyRemoved(*child);
  if (callback_ != nullptr) callback_->RowRemoved(&row);
}

void MemoryWorkspaceView::RemoveRow(IFileWorkspaceRow* row) {
  auto* memoryRow = static_cast<MemoryRow*>(row);
  auto& siblings = SiblingsOf(memoryRow->Parent());
  const auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& r) { return r.get() == memoryRow; });
  // A row not found among its parent's children is ignored without notice.
  if (it == siblings.end()) return;
  NotifyRemoved(*memoryRow);
  siblings.erase(it);
}

void MemoryWorkspaceView::Clear() {
  // No RowRemoved calls are made here; the callback gets one ViewCleared after all rows are gone.
  rows_.clear();
  if (callback_ != nullptr) callback_->ViewCleared();
}

IFileWorkspaceRow* MemoryWorkspaceView::FindChild(IFileWorkspaceRow* parent, const char16_t* name) const {
  if (name == nullptr) return nullptr;
  const auto& siblings = parent == nullptr ? rows_ : static_cast<MemoryRow*>(parent)->Children();
  for (const auto& row : siblings) {
    if (std::u16string_view(row->DisplayName()) == name) return row.get();
  }
  return nullptr;
}

void MemoryWorkspaceView::AddColumn(const char16_t* caption, int width, std::uint32_t flags, int columnId) {
  columns_.push_back({caption != nullptr ? caption : u"", width, flags, columnId});
}

IPCollection* MemoryWorkspaceView::Rows(const char16_t* path) {
  std::vector<IFileWorkspaceRow*> rows;
  // Only a null or empty path lists the top rows. Any other path gives an empty collection, which
  // still needs Release.
  if (path == nullptr || *path == u'\0') {
    for (const auto& row : rows_) rows.push_back(row.get());
  }
  return new MemoryCollection(*this, std::move(rows));
}

IPCollection* MemoryWorkspaceView::ChildRows(IFileWorkspaceRow* row) {
  std::vector<IFileWorkspaceRow*> rows;
  if (row != nullptr) {
    for (const auto& child : static_cast<MemoryRow*>(row)->Children()) rows.push_back(child.get());
  }
  return new MemoryCollection(*this, std::move(rows));
}

bool MemoryWorkspaceView::IsVirtualFolder(IFileWorkspaceRow* row) const {
  return row != nullptr && row->IsVirtual() && (row->Attributes() & Platform::FileAttribute::Directory) != 0;
}

std::u16string MemoryWorkspaceView::ColumnText(IFileWorkspaceRow* row, int columnId, std::size_t capacity) const {
  if (callback_ == nullptr || capacity == 0) return {};
  // The zero fill ends the text if the callback writes no terminator. A callback that fills the
  // whole buffer is cut at capacity by the min.
  std::u16string buffer(capacity, u'\0');
  if (!callback_->ColumnText(buffer.data(), capacity, row, columnId)) return {};
  return buffer.substr(0, std::min(buffer.find(u'\0'), capacity));
}

}  // namespace QMHost
