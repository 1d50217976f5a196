// The web face of the server: the page assets loaded from the extension's folder at each
// start, the route table, the command dispatcher of "/" and the handlers it calls.
//
// Threads: LoadPageAssets, Register and ClearPageAssets run on the host's UI thread while no
// server runs; the handlers run on the server's worker threads, listings of large folders on
// the listing threads, and only read the assets. Whoever stops the server stops the listing
// work before the assets change.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "web/http/Application.h"
#include "web/log/ActivityLog.h"
#include "web/pages/FolderPage.h"
#include "web/share/ShareModel.h"
#include "web/transfers/TransferActivity.h"
#include "web/transfers/UploadManager.h"
#include "web/work/BackgroundWork.h"

namespace WebAccess {

// The folder of the library that holds this code, without trailing separator; empty when
// the system cannot tell.
std::u16string GetExtensionFolder();

// The file's bytes (at most 10 MiB), or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::u16string& path);

class HttpRoutes {
 public:
  // listings runs the listings that may take long, one job per request keyed by its folder.
  HttpRoutes(ShareModel& shareModel, UploadManager& uploads, LogTargetSlot& logTarget,
             std::shared_ptr<TransferActivity> transfers, BackgroundWork& listings);

  bool LoadPageAssets(const std::u16string& extensionFolder, const std::u16string& hostVersionText);
  void ClearPageAssets();
  // Installs the access middleware with the session's credential and the routes.
  void Register(Http::Application& app, std::string_view passwordUtf8);

  using ResponsePtr = std::shared_ptr<Http::Response>;
  // Lists on a listing thread when the listing may take long, here otherwise. A listing whose
  // client has gone before its turn is dropped unrun; one the listing work cannot take on is
  // refused as busy.
  void ListFolder(const ResponsePtr& response, std::string id, std::string_view clientAddress);
  void DownloadFile(const ResponsePtr& response, std::string_view id, std::string_view clientAddress);
  void ViewTextFile(const ResponsePtr& response, std::string_view id, std::string_view clientAddress);

 private:
  void DispatchCommand(const Http::Request& request, const ResponsePtr& response);
  void AnswerWithListing(const ResponsePtr& response, const FolderToList& folder, std::string_view id,
                         std::string_view clientAddress);
  void AnswerWithPage(const ResponsePtr& response, FolderPage page, std::string_view clientAddress);
  void ServeUploaderScript(const ResponsePtr& response) const;
  void Reject(const ResponsePtr& response, std::string_view clientAddress, int status, std::u16string_view logLine,
              std::string_view body);

  ShareModel& shareModel_;
  UploadManager& uploads_;
  LogTargetSlot& logTarget_;
  const std::shared_ptr<TransferActivity> transfers_;
  BackgroundWork& listings_;
  std::string pageTemplate_;
  std::string uploaderScript_;
  std::u16string hostVersionText_;
};

}  // namespace WebAccess
