// The embedded HTTP server of one host panel: initialised once with the host's layout view,
// row cache and text view, then started and stopped any number of times.
//
// Threads: Init, Start, Stop, Detach and the plugin's field accesses run on the host's UI
// thread only; WebServer takes no lock of its own. The services it owns guard themselves and
// are used concurrently by the server's worker threads while a run lasts.
#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>

#include "sdk/FileWorkspace.h"
#include "sdk/TextView.h"
#include "web/http/Application.h"
#include "web/log/ActivityLog.h"
#include "web/server/HttpRoutes.h"
#include "web/share/FileWorkItem.h"
#include "web/share/ShareModel.h"
#include "web/transfers/TransferActivity.h"
#include "web/transfers/UploadManager.h"
#include "web/work/BackgroundWork.h"

namespace WebAccess {

// The port sharing uses until the host's configuration or the session settings name another.
inline constexpr int kDefaultSharingPort = 9001;

// Listings of large folders run on threads of their own. One folder's requests take at most two
// of the three at once (one scans, another answers from the last scan meanwhile), so there is
// always a thread for another folder's request, and that request is next in line whatever number
// of requests for the first folder wait.
inline constexpr std::size_t kListingThreads = 3;
inline constexpr std::size_t kListingsOfOneFolderAtOnce = 2;
// Beyond this many waiting listings a request is answered 503 with "Retry-After" at once: a flood
// of requests is refused, not held.
inline constexpr std::size_t kMaxWaitingListings = 64;

class WebServer {
 public:
  // The long-lived services the routes work with; built once with the server. Members are
  // destroyed in reverse order, so a run ends before the services it uses go away.
  class Services {
   public:
    explicit Services(std::shared_ptr<const IDirectoryScanner> scanner);

    ShareModel shareModel;
    LogTargetSlot logTarget{nullptr};
    std::shared_ptr<TransferActivity> transfers;
    UploadManager uploads;
    BackgroundWork listings{
        {.threads = kListingThreads,
         .queue = {.maxWaiting = kMaxWaitingListings, .maxRunningPerKey = kListingsOfOneFolderAtOnce}}};
    HttpRoutes routes;
    std::unique_ptr<Http::Application> app;
    std::future<void> serverTask;
  };

  WebServer();
  virtual ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  void Init(Quillmoor::SDK::IFileWorkspaceView* view, DIDozIdadar_FileWorkItemCache* cache,
            Quillmoor::SDK::IMultiDataTextView* textView, int sessionPort, const std::u16string& hostVersion);
  bool Start();
  void Stop();
  bool IsRunning() const;
  void Detach();
  // The host user's cancel of a running transfer.
  void CancelTransfer(std::uint64_t id);

  Services& GetServices() { return *services; }

  std::u16string extensionFolder;
  DIDozIdadar_FileWorkItemCache* rowCache = nullptr;
  Quillmoor::SDK::IFileWorkspaceView* layoutView = nullptr;
  std::unique_ptr<Services> services;
  int port = kDefaultSharingPort;
  bool running = false;
  std::u16string hostVersionText;
  std::string password;
  std::string lastError;

  // How long a download may go without the client accepting a byte before it is dropped.
  std::chrono::milliseconds stallLimit = Http::kDefaultStallLimit;

 private:
  void RefreshModel();
  void RunApplication();
  void LogSharingAddresses();
};

}  // namespace WebAccess
