// The web face of the server: the page assets loaded from the extension's folder at each
// start, the route table, the command dispatcher of "/" and the handlers it calls.
//
// Threads: LoadPageAssets, Register, EndSignInRuns and ClearPageAssets run on the host's UI
// thread while no server runs; the handlers run on the server's worker threads, listings of
// large folders and the walks of zips on the listing threads, and only read the assets. Whoever
// stops the server stops the listing work before the assets change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "web/http/Application.h"
#include "web/log/ActivityLog.h"
#include "web/pages/FolderPage.h"
#include "web/server/SignInThrottle.h"
#include "web/share/ShareModel.h"
#include "web/transfers/FolderArchive.h"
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
  // Installs the access middleware with the session's credential and the routes; the port names
  // the run's session cookie.
  void Register(Http::Application& app, std::string_view passwordUtf8, std::uint16_t port);
  // Reports the sign-in failures still going; called once the run serves no more requests, so
  // the summaries come before the run's last line.
  void EndSignInRuns();

  using ResponsePtr = std::shared_ptr<Http::Response>;
  // Lists on a listing thread when the listing may take long, here otherwise. A listing whose
  // client has gone before its turn is dropped unrun; one the listing work cannot take on is
  // refused as busy.
  void ListFolder(const ResponsePtr& response, std::string id, std::string_view clientAddress);
  void DownloadFile(const ResponsePtr& response, std::string_view id, std::string_view clientAddress);
  void ViewTextFile(const ResponsePtr& response, std::string_view id, std::string_view clientAddress);
  // The folder and everything its page leads to as one zip; an empty id is the root. The walk
  // that plans it runs on a background thread.
  void ZipFolder(const ResponsePtr& response, std::string id, std::string_view clientAddress);

  // Sizes, offsets and counts from these on take ZIP64 fields in a folder's zip.
  ZipLimits zipLimits;

 private:
  void DispatchCommand(const Http::Request& request, const ResponsePtr& response);
  void AnswerWithListing(const ResponsePtr& response, const FolderToList& folder, std::string_view id,
                         std::string_view clientAddress);
  void AnswerWithPage(const ResponsePtr& response, FolderPage page, std::string_view clientAddress);
  // A script read at start, or 404 when there was none to read.
  static void ServeScript(const ResponsePtr& response, const std::string& script);
  void AnswerWithZip(const ResponsePtr& response, FolderArchivePlan plan, std::string_view clientAddress);
  // One registry row for the streamed response, there as long as the stream is.
  void TrackTransfer(const ResponsePtr& response, std::string_view clientAddress, const std::u16string& name,
                     std::uint64_t size);
  void Reject(const ResponsePtr& response, std::string_view clientAddress, int status, std::u16string_view logLine,
              std::string_view body);

  ShareModel& shareModel_;
  UploadManager& uploads_;
  LogTargetSlot& logTarget_;
  const std::shared_ptr<TransferActivity> transfers_;
  BackgroundWork& listings_;
  std::shared_ptr<SignInThrottle> signInThrottle_;
  // The page template with the host's version filled in, framed once for every folder page.
  PageFrame pageFrame_;
  std::string uploaderScript_;
  std::string listingScript_;  // empty when the extension folder has none
};

}  // namespace WebAccess
