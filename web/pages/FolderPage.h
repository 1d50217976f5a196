// The answer to a folder listing request, without the HTTP plumbing: status, headers, body
// and the activity message. The route handler copies it into the response and logs the
// message with the client's address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/pages/PageTemplate.h"
#include "web/share/ShareModel.h"

namespace WebAccess {

struct ResponseHeader {
  std::string name;
  std::string value;
};

struct FolderPage {
  int status = 0;
  std::vector<ResponseHeader> headers;  // to be set in this order, each replacing an earlier value
  std::string body;                     // UTF-8: the filled page, or a plain-text refusal
  std::u16string activityMessage;       // without the "[address] " prefix
};

// Lists the folder named by idText (empty: the root) and renders it into pageTemplate.
// A refused listing gives 404, 403 or 503 with a fixed text body and, for 503 only,
// "Retry-After". Keeps no state; safe on any thread (the model locks for itself). Throws only
// what allocation throws.
FolderPage RenderFolderPage(const ShareModel& model, std::string_view idText, std::string_view pageTemplate,
                            std::u16string_view hostVersionText);
// The same for a folder the caller has already looked up by idText, into a template framed once
// (FramePageTemplate) for any number of pages.
FolderPage RenderFolderPage(const ShareModel& model, const FolderToList& folder, std::string_view idText,
                            const PageFrame& frame);

// The refusal of a listing the server cannot take on now: the same 503 with "Retry-After" that a
// folder in its first scan gets.
FolderPage RenderBusyPage();

// The page content for a listing: title, navigation links, optional status line, the table
// and, for writable folders, the upload panel carrying idText.
std::string BuildFolderContent(const FolderListing& listing, std::string_view idText);
// The same, appended to `out`.
void AppendFolderContent(std::string& out, const FolderListing& listing, std::string_view idText);

}  // namespace WebAccess
