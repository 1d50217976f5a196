#include "web/server/WebServer.h"

#include <stdexcept>

#include "web/server/SharingAddresses.h"

namespace WebAccess {
namespace {

constexpr int kConcurrency = 4;
constexpr auto kStartPoll = std::chrono::milliseconds(50);

// A failing log target must never disturb an upload.
void LogUploadEventSafely(const LogTargetSlot& target, const UploadEvent& event) noexcept {
  try {
    LogUploadEvent(target, event);
  } catch (...) {
  }
}

bool IsReady(const std::future<void>& task) {
  return task.valid() && task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

WebServer::Services::Services(std::shared_ptr<const IDirectoryScanner> scanner)
    : shareModel(std::move(scanner)),
      transfers(std::make_shared<TransferActivity>()),
      uploads(shareModel, transfers, [this](const UploadEvent& event) { LogUploadEventSafely(logTarget, event); }),
      routes(shareModel, uploads, logTarget, transfers, listings) {}

WebServer::WebServer() : services(std::make_unique<Services>(nullptr)) {}

WebServer::~WebServer() {
  Detach();
}

void WebServer::Init(Quillmoor::SDK::IFileWorkspaceView* view, DIDozIdadar_FileWorkItemCache* cache,
                     Quillmoor::SDK::IMultiDataTextView* textView, int sessionPort, const std::u16string& hostVersion) {
  rowCache = cache;
  layoutView = view;
  port = sessionPort;
  services->logTarget = textView;
  hostVersionText = hostVersion;
  extensionFolder = GetExtensionFolder();
  if (rowCache != nullptr) rowCache->SetChangeCallback([this] { RefreshModel(); });
  RefreshModel();
}

void WebServer::RefreshModel() {
  services->shareModel.Refresh(layoutView, rowCache);
}

bool WebServer::Start() {
  if (IsRunning()) return true;
  Stop();
  lastError.clear();
  if (layoutView == nullptr || port < 1 || port > 65535) {
    lastError = "Invalid sharing view or port";
    return false;
  }
  RefreshModel();
  if (!services->routes.LoadPageAssets(extensionFolder, hostVersionText)) {
    lastError = "WebAccess page or uploader script is missing from the extension folder";
    return false;
  }
  try {
    RunApplication();
    return true;
  } catch (const std::exception& failure) {
    lastError = failure.what();
  } catch (...) {
    lastError = "Unknown failure";
  }
  Stop();
  return false;
}

void WebServer::RunApplication() {
  services->app = std::make_unique<Http::Application>();
  Http::Application& app = *services->app;
  services->routes.Register(app, password, static_cast<std::uint16_t>(port));
  app.SetPort(static_cast<std::uint16_t>(port)).SetConcurrency(kConcurrency).SetStallLimit(stallLimit);
  services->serverTask = app.RunAsync();

  for (;;) {
    if (app.WaitForServerStart(kStartPoll)) break;
    if (IsReady(services->serverTask)) {
      services->serverTask.get();  // rethrows the reason the listener ended
      throw std::runtime_error("Listener did not start");
    }
  }
  running = true;
  AppendActivityLine(services->logTarget, password.empty()
                                              ? "Sharing started without a password"
                                              : "Sharing started; sign in as share with the session password");
  if (IsRunning()) LogSharingAddresses();
}

void WebServer::LogSharingAddresses() {
  Quillmoor::SDK::IMultiDataTextView* target = services->logTarget.load();
  if (target == nullptr) return;
  for (const SharingAddress& address : GetSharingAddresses(port)) {
    target->AppendWideText((address.url + u"\n").c_str());
  }
}

void WebServer::Stop() {
  // Uploads are interrupted before the server closes their connections, so they end as stopped
  // by the host and not as closed by the browser; later messages on them get no reply.
  services->uploads.StopAll();
  if (services->app) services->app->Stop();
  if (services->serverTask.valid()) {
    try {
      services->serverTask.get();
    } catch (const std::exception& failure) {
      if (lastError.empty()) lastError = failure.what();
    } catch (...) {
      if (lastError.empty()) lastError = "Unknown failure";
    }
  }
  // Listings still running finish, and their answers are dropped with their connections; the
  // waiting ones are dropped unrun.
  services->listings.Stop();
  const bool wasRunning = running;
  running = false;
  // At the latest here, once nothing serves any more, no upload is left running.
  services->uploads.StopAll();
  services->routes.EndSignInRuns();
  if (wasRunning) AppendActivityLine(services->logTarget, "Sharing stopped");
  services->app.reset();
  services->routes.ClearPageAssets();
}

bool WebServer::IsRunning() const {
  return running && services->serverTask.valid() && !IsReady(services->serverTask);
}

void WebServer::Detach() {
  Stop();
  if (rowCache != nullptr) rowCache->SetChangeCallback(nullptr);
  services->logTarget = nullptr;
  rowCache = nullptr;
  layoutView = nullptr;
  password.clear();
}

// The registry lock is released before the upload manager is entered.
void WebServer::CancelTransfer(std::uint64_t id) {
  if (services->transfers->RequestCancel(id)) services->uploads.CancelTransfer(id);
}

}  // namespace WebAccess
