// What a zip of a shared folder holds: everything a visitor could reach from the folder's page
// by following folder links, with the rights and names the pages apply. The walk lists every
// folder as its page would (so it scans real folders and may take long: run it off the event
// loops) and opens every file once through the containment proof, so that files that cannot
// be read are left out before the archive's length is announced.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "web/share/ShareModel.h"
#include "web/transfers/ZipLayout.h"

namespace WebAccess {

struct FolderArchivePlan {
  // Of the folder itself: anything but Ok means there is no archive.
  ListingResult result = ListingResult::NotFound;
  std::u16string archiveName;  // the folder's name as its page shows it, with ".zip"
  std::vector<ZipMember> members;
  // Paths inside the archive of files that could not be opened and of folders that could not be
  // listed; they are not in it.
  std::vector<std::u16string> leftOut;
};

// idText: the folder's identifier as its page link carries it; empty for the root.
FolderArchivePlan PlanFolderArchive(const ShareModel& model, std::string_view idText);

// One member name for each display name in a folder. Names that would be a path of their own
// ("a/b", "..") are made plain; a later name that equals an earlier one, ignoring ASCII case
// as Windows folders do, gets " (2)", " (3)"... before its extension.
class ArchiveNames {
 public:
  std::u16string Take(std::u16string_view displayName, bool isFolder);

 private:
  // Keyed by the name with ASCII letters in lower case.
  std::unordered_set<std::u16string> taken_;
};

}  // namespace WebAccess
