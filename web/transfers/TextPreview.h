// The plain-text preview of a shared ".txt" file, built completely in memory (at most 1 MiB
// of the file) as a finished answer: the route copies status, headers and body into its
// response and logs the activity message for the client.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/share/ShareModel.h"
#include "web/share/SharedPath.h"

namespace WebAccess {

struct TextPreviewResponse {
  int status = 200;
  // In the order they are to be set; names are unique.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // For the client's activity line; empty when the outcome is not logged.
  std::u16string activityMessage;
};

// The preview of the item `idText` names: found, readable, named "*.txt", opened inside its
// shared root, and text rather than binary data; otherwise the refusal with its status.
TextPreviewResponse PreviewTextFile(const ShareModel& model, std::string_view idText);

// The steps after the file was opened: reading, decoding and the successful answer. Reads
// from the file's current position, which is its start right after OpenSharedFile.
TextPreviewResponse PreviewOpenedFile(const SharedReadFile& file, std::u16string_view displayName);

}  // namespace WebAccess
