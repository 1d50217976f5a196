#include "extension/ui/LayoutFile.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/ui/LayoutItem.h"
#include "platform/FileAttributes.h"
#include "web/share/AccessRights.h"

namespace SDK = Quillmoor::SDK;
namespace Access = WebAccess::Access;

namespace {

constexpr char16_t kRootElement[] = u"DIDozIdadar";
constexpr char16_t kItemElement[] = u"item";
constexpr char16_t kDisplayNameAttribute[] = u"displayName";
constexpr char16_t kTargetAttribute[] = u"target";
constexpr char16_t kAccessAttribute[] = u"access";
// Each text attribute is read into a buffer of this many characters (and its terminator).
constexpr std::size_t kAttributeCapacity = 1024;

std::u16string ReadStringAttribute(const SDK::IXmlElement& item, const char16_t* name) {
  char16_t buffer[kAttributeCapacity + 1] = {};
  if (!item.StringAttribute(name, buffer, kAttributeCapacity + 1)) return {};
  buffer[kAttributeCapacity] = u'\0';
  return buffer;
}

// Copies the text into a fixed field of a host record, cut to the field's size.
template <std::size_t N>
void SetField(char16_t (&field)[N], std::u16string_view text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::copy_n(text.data(), length, field);
  field[length] = u'\0';
}

struct CollectionRelease {
  void operator()(SDK::IPCollection* rows) const { rows->Release(); }
};
using Collection = std::unique_ptr<SDK::IPCollection, CollectionRelease>;

std::u16string JoinTarget(const std::u16string& folder, const std::u16string& name) {
  const bool needsSeparator = !folder.empty() && folder.back() != u'\\' && folder.back() != u'/';
  return needsSeparator ? folder + Platform::kPathSeparator + name : folder + name;
}

void WriteItemAttributes(const SDK::IFileWorkspaceRow& row, SDK::IXmlElement& item) {
  item.SetStringAttribute(kDisplayNameAttribute, row.DisplayName());
  item.SetStringAttribute(kTargetAttribute, JoinTarget(row.TargetFolder(), row.TargetName()).c_str());
  if (const DIDozIdadar_FileWorkItem* payload = LayoutPayload(&row)) {
    item.SetIntegerAttribute(kAccessAttribute, payload->access.load());
  }
}

// Depth-first, parents before children, with an explicit stack so that a deep layout cannot
// exhaust the call stack. The "[Root]" row's children take its place at the top.
void WriteLayout(SDK::IFileWorkspaceView& view, const SDK::IFileWorkspaceRow* layoutRoot, SDK::IXmlElement& document) {
  struct Level {
    Collection rows;
    std::size_t next;
    SDK::IXmlElement* element;
    bool topLevel;
  };
  std::vector<Level> stack;
  stack.push_back({Collection(view.Rows(u"")), 0, &document, true});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (!level.rows || level.next >= level.rows->Count()) {
      stack.pop_back();
      continue;
    }
    SDK::IFileWorkspaceRow* row = level.rows->RowAt(level.next++);
    if (row == nullptr) continue;
    SDK::IXmlElement* element = level.element;
    if (!(level.topLevel && row == layoutRoot)) {
      element = level.element->AddChild(kItemElement);
      if (element == nullptr) continue;
      WriteItemAttributes(*row, *element);
    }
    stack.push_back({Collection(view.ChildRows(row)), 0, element, false});
  }
}

// A target that fills the host's whole buffer may have been cut short, and a shortened path
// can name another, existing folder; such an item is treated like one whose target is gone.
std::optional<std::u16string> ReadTarget(const SDK::IXmlElement& item) {
  std::u16string target = ReadStringAttribute(item, kTargetAttribute);
  if (target.size() >= kAttributeCapacity) return std::nullopt;
  return target;
}

SDK::IFileWorkspaceRow* AddItemRow(SDK::IFileWorkspaceView& view, DIDozIdadar_FileWorkItemCache& cache,
                                   const SDK::IXmlElement& item, SDK::IFileWorkspaceRow* parent) {
  const std::u16string displayName = ReadStringAttribute(item, kDisplayNameAttribute);
  const std::optional<std::u16string> target = ReadTarget(item);
  if (!target) return nullptr;
  SDK::IFileWorkspaceRow* row = AddLayoutItem(view, cache, parent, displayName, *target);
  if (row == nullptr) return nullptr;
  std::int64_t access = 0;
  if (item.IntegerAttribute(kAccessAttribute, &access)) {
    if (DIDozIdadar_FileWorkItem* payload = LayoutPayload(row)) {
      payload->access.store(static_cast<WebAccess::AccessRights>(access) & (Access::Read | Access::Write));
      cache.NotifyChanged();
    }
  }
  return row;
}

// Document order, parents before children, with an explicit stack like WriteLayout. An item
// that gives no row is skipped with everything below it.
void ReadLayout(SDK::IFileWorkspaceView& view, DIDozIdadar_FileWorkItemCache& cache, SDK::IXmlElement& document,
                SDK::IFileWorkspaceRow* layoutRoot) {
  struct Level {
    SDK::IXmlElement* next;
    SDK::IFileWorkspaceRow* parent;
  };
  std::vector<Level> stack{{document.FirstChild(kItemElement), layoutRoot}};
  while (!stack.empty()) {
    Level& level = stack.back();
    SDK::IXmlElement* item = level.next;
    if (item == nullptr) {
      stack.pop_back();
      continue;
    }
    level.next = item->NextSibling(kItemElement);
    SDK::IFileWorkspaceRow* parent = level.parent;
    if (SDK::IFileWorkspaceRow* row = AddItemRow(view, cache, *item, parent)) {
      stack.push_back({item->FirstChild(kItemElement), row});
    }
  }
}

struct DocumentRelease {
  void operator()(SDK::IXmlDocument* document) const { document->Release(); }
};
using Document = std::unique_ptr<SDK::IXmlDocument, DocumentRelease>;

}  // namespace

std::unique_ptr<SDK::FileDialogRecord> LayoutFileDialogRecord() {
  auto record = std::make_unique<SDK::FileDialogRecord>();
  SetField(record->defaultExtension, u"xml");
  SetField(record->filter, u"QM Web Access - Share Layout (*.xml) | *.xml");
  return record;
}

void OnSaveLayout(SDK::IHostApplication& host, SDK::IFileWorkspaceView* view,
                  const DIDozIdadar_FileWorkspaceCallback* callback) {
  if (view == nullptr) return;
  const std::unique_ptr<SDK::FileDialogRecord> record = LayoutFileDialogRecord();
  if (!host.SaveFileDialog(record.get())) return;
  const Document document(host.NewXmlDocument());
  if (!document) return;
  if (SDK::IXmlElement* root = document->CreateRoot(kRootElement)) {
    WriteLayout(*view, callback != nullptr ? callback->Root() : nullptr, *root);
  }
  record->path[SDK::FileDialogRecord::kPathField - 1] = u'\0';
  document->Save(record->path, true, 0);
}

void OnLoadLayout(SDK::IHostApplication& host, SDK::IFileWorkspaceView* view,
                  DIDozIdadar_FileWorkspaceCallback* callback, DIDozIdadar_FileWorkItemCache& cache) {
  if (view == nullptr) return;
  const std::unique_ptr<SDK::FileDialogRecord> record = LayoutFileDialogRecord();
  if (!host.OpenFileDialog(record.get())) return;
  record->path[SDK::FileDialogRecord::kPathField - 1] = u'\0';
  if (const Document document{host.NewXmlDocument()}) {
    if (SDK::IXmlElement* root = document->Load(record->path, true)) {
      // One rebuild of the share model for the whole layout, once it is all there.
      const DIDozIdadar_FileWorkItemCache::ChangeBatch batch(cache);
      // Clearing makes the view report ViewCleared, which empties the item cache.
      view->Clear();
      SDK::IFileWorkspaceRow* layoutRoot = AddLayoutItem(*view, cache, nullptr, u"[Root]");
      if (callback != nullptr) callback->SetRoot(layoutRoot);
      ReadLayout(*view, cache, *root, layoutRoot);
    }
  }
  view->Refresh();
}
