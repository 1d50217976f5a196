#include "web/transfers/FolderArchive.h"

#include <utility>

#include "platform/Text.h"
#include "web/pages/HtmlText.h"
#include "web/share/SharedPath.h"

namespace WebAccess {
namespace {

// The most a zip member name can hold.
constexpr std::size_t kMaxMemberNameBytes = 0xFFFF;
constexpr std::u16string_view kArchiveExtension = u".zip";

std::u16string FoldAsciiCase(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& unit : folded) {
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
  }
  return folded;
}

std::u16string PlainName(std::u16string_view displayName) {
  std::u16string name(displayName);
  for (char16_t& unit : name) {
    if (unit == u'/' || unit == u'\\' || unit < 0x20) unit = u'_';
  }
  if (name.empty() || name == u"." || name == u"..") return u"_";
  return name;
}

std::u16string NumberedName(const std::u16string& name, bool isFolder, int number) {
  const std::u16string mark = u" (" + Platform::WidenBytes(std::to_string(number)) + u")";
  const std::size_t dot = isFolder ? std::u16string::npos : name.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0) return name + mark;
  return name.substr(0, dot) + mark + name.substr(dot);
}

struct FolderToWalk {
  FolderToList folder;
  std::string memberPrefix;      // UTF-8, ends with "/" except for the archive's own folder
  std::u16string displayPrefix;  // the same for activity lines
};

class FolderWalk {
 public:
  explicit FolderWalk(const ShareModel& model) : model_(model) {}

  FolderArchivePlan Run(std::string_view idText) {
    FolderToList start = model_.FindFolderToList(idText);
    plan_.archiveName = ArchiveNameOf(start);
    std::vector<FolderToWalk> pending;
    std::vector<VisibleChild> children;
    plan_.result = model_.ListVisibleChildren(start, children);
    if (plan_.result != ListingResult::Ok) return std::move(plan_);
    AddChildren(children, {}, {}, pending);
    // Depth first, from a stack of its own: real folders may nest deeper than a thread's stack.
    while (!pending.empty()) {
      FolderToWalk next = std::move(pending.back());
      pending.pop_back();
      if (model_.ListVisibleChildren(next.folder, children) != ListingResult::Ok) {
        plan_.leftOut.push_back(next.displayPrefix);
        continue;
      }
      AddChildren(children, next.memberPrefix, next.displayPrefix, pending);
    }
    return std::move(plan_);
  }

 private:
  static std::u16string ArchiveNameOf(const FolderToList& folder) {
    if (folder.isRoot) return std::u16string(u"Root").append(kArchiveExtension);
    const std::u16string name = folder.item ? PlainName(folder.item->displayName) : u"_";
    return name + std::u16string(kArchiveExtension);
  }

  // Files go in as they come; folders are listed later, in the order their page shows them.
  void AddChildren(const std::vector<VisibleChild>& children, const std::string& memberPrefix,
                   const std::u16string& displayPrefix, std::vector<FolderToWalk>& pending) {
    ArchiveNames names;
    std::vector<FolderToWalk> subfolders;
    for (const VisibleChild& child : children) {
      const std::u16string name = names.Take(child.name, child.isFolder);
      const std::u16string displayPath = displayPrefix + name;
      std::string memberName = memberPrefix + WideToUtf8(name);
      if (child.isFolder) memberName += '/';
      if (memberName.size() > kMaxMemberNameBytes) {
        plan_.leftOut.push_back(displayPath);
        continue;
      }
      if (child.isFolder) {
        AddFolder(child, std::move(memberName), displayPath, subfolders);
      } else {
        AddFile(child, std::move(memberName), displayPath);
      }
    }
    pending.insert(pending.end(), std::make_move_iterator(subfolders.rbegin()),
                   std::make_move_iterator(subfolders.rend()));
  }

  void AddFolder(const VisibleChild& child, std::string memberName, const std::u16string& displayPath,
                 std::vector<FolderToWalk>& subfolders) {
    ZipMember& member = plan_.members.emplace_back();
    member.name = memberName;
    member.isFolder = true;
    member.modified = child.lastWriteTime;
    subfolders.push_back({model_.FolderToListOf(child), std::move(memberName), displayPath + u"/"});
  }

  // Opened once here, so a file that cannot be read is left out before the length is known.
  void AddFile(const VisibleChild& child, std::string memberName, const std::u16string& displayPath) {
    const std::shared_ptr<const SharedRootOpener> opener = OpenerFor(child.rootPath);
    const std::optional<std::uint64_t> size = opener ? opener->SizeIfReadable(child.targetPath) : std::nullopt;
    if (!size) {
      plan_.leftOut.push_back(displayPath);
      return;
    }
    ZipMember& member = plan_.members.emplace_back();
    member.name = std::move(memberName);
    member.size = *size;
    member.modified = child.lastWriteTime;
    member.targetPath = child.targetPath;
    member.rootPath = RootTextOf(*opener);
  }

  // Files of one shared folder come one after another: their root is opened once for all.
  std::shared_ptr<const SharedRootOpener> OpenerFor(const std::u16string& rootPath) {
    if (!lastOpener_ || lastOpener_->RootPath() != rootPath) {
      lastOpener_ = SharedRootOpener::Open(rootPath);
      lastRoot_.reset();
    }
    return lastOpener_;
  }
  std::shared_ptr<const std::u16string> RootTextOf(const SharedRootOpener& opener) {
    if (!lastRoot_) lastRoot_ = std::make_shared<const std::u16string>(opener.RootPath());
    return lastRoot_;
  }

  const ShareModel& model_;
  FolderArchivePlan plan_;
  std::shared_ptr<const SharedRootOpener> lastOpener_;
  std::shared_ptr<const std::u16string> lastRoot_;
};

}  // namespace

std::u16string ArchiveNames::Take(std::u16string_view displayName, bool isFolder) {
  const std::u16string plain = PlainName(displayName);
  std::u16string name = plain;
  for (int number = 2; !taken_.insert(FoldAsciiCase(name)).second; ++number) {
    name = NumberedName(plain, isFolder, number);
  }
  return name;
}

FolderArchivePlan PlanFolderArchive(const ShareModel& model, std::string_view idText) {
  return FolderWalk(model).Run(idText);
}

}  // namespace WebAccess
