/*
 * Maps the share's HTTP routes onto handlers. The root path dispatches on the cmd query to
 * listing, download, text view or zip; fixed routes serve the loaded scripts and fixed answers;
 * and one WebSocket route feeds the upload manager. LoadPageAssets must succeed before pages are
 * served, since listings use the page frame it builds. Slow listings and every zip run through the
 * listings work queue under a key. Downloads and zips stream their bodies, while TrackTransfer
 * mirrors their progress into the transfer registry.
 */
#include "web/server/HttpRoutes.h"

#include "platform/FileAttributes.h"
#include "platform/Module.h"
#include "platform/Text.h"
#include "platform/WholeFile.h"
#include "web/pages/HtmlText.h"
#include "web/server/AccessMiddleware.h"
#include "web/share/ItemId.h"
#include "web/share/SharedPath.h"
#include "web/transfers/TextPreview.h"
#include "web/transfers/ZipStream.h"

namespace WebAccess {

using Http::Method;

namespace {

constexpr std::string_view kFileNotFound = "Shared file not found";
constexpr std::string_view kFolderNotFound = "Shared folder not found";
// Used by the zip answers both for an unreadable folder and for a full queue.
constexpr std::string_view kCannotReadFolder = "Cannot read this shared folder. Please retry.";
// The activity line that names what a zip left out stops naming after this many.
constexpr std::size_t kLeftOutNamesShown = 10;
constexpr std::string_view kUploadSocketPath = "/ws";
constexpr std::size_t kMaxAssetBytes = 10 * 1024 * 1024;
// Joined with the platform's separator: Windows opens long paths verbatim, "/" included.
const std::u16string kPageTemplatePath =
    Platform::kPathSeparator + std::u16string(u"html_templates") + Platform::kPathSeparator + u"page.html";
const std::u16string kUploaderScriptPath =
    Platform::kPathSeparator + std::u16string(u"static") + Platform::kPathSeparator + u"uploader.js";
const std::u16string kListingScriptPath =
    Platform::kPathSeparator + std::u16string(u"static") + Platform::kPathSeparator + u"listing.js";

// "/upload" takes no method at all: an empty "Allow" says so.
Http::Handler AnswerNoMethodAllowed() {
  return [](const Http::Request&, std::shared_ptr<Http::Response> response) {
    response->SetStatus(405);
    response->SetHeader("Allow", "");
    response->End();
  };
}

// Routes that exist only to give a fixed answer.
Http::Handler AnswerEmpty(int status) {
  // status is captured by value, so each route keeps its own code.
  return [status](const Http::Request&, std::shared_ptr<Http::Response> response) {
    response->SetStatus(status);
    response->End();
  };
}

// Removes a download's registry row when the last holder lets go: the stream's progress
// callback holds it, so the row lives exactly as long as the stream (or a dropped response).
struct TransferIdHolder {
  explicit TransferIdHolder(std::shared_ptr<TransferActivity> registry) : registry(std::move(registry)) {}
  ~TransferIdHolder() { registry->Remove(id); }
  TransferIdHolder(const TransferIdHolder&) = delete;
  TransferIdHolder& operator=(const TransferIdHolder&) = delete;

  const std::shared_ptr<TransferActivity> registry;
  // Filled in by TrackTransfer right after construction, with the id that Begin returned.
  std::uint64_t id = 0;
};

// Reads the file strictly in sequence; 0 ends the stream, whether at the end or on an error.
Http::StreamReader MakeFileReader(std::shared_ptr<SharedReadFile> file) {
  return [file = std::move(file)](char* buffer, std::size_t capacity) -> std::size_t {
    // A capacity that does not fit in 32 bits ends the stream instead of being passed to Read.
    constexpr std::uint64_t kLargestRead = 0xFFFFFFFFull;
    if (capacity > kLargestRead) return 0;
    // A failed read yields no value, which value_or turns into 0, ending the stream.
    return file->file.Read(buffer, capacity).value_or(0);
  };
}

// Decimal digits as UTF-16; for example, 1234 becomes u"1234".
std::u16string DecimalText(std::uint64_t value) {
  return Platform::WidenBytes(std::to_string(value));
}

std::u16string LeftOutLine(const FolderArchivePlan& plan) {
  std::u16string line = u"Zip download \"" + plan.archiveName + u"\" leaves out unreadable items (" +
                        DecimalText(plan.leftOut.size()) + u"): ";
  // For example, 13 left-out items give the count 13, the first 10 quoted names separated by
  // commas, then " and 3 more".
  for (std::size_t i = 0; i < plan.leftOut.size() && i < kLeftOutNamesShown; ++i) {
    if (i > 0) line += u", ";
    line += u"\"" + plan.leftOut[i] + u"\"";
  }
  if (plan.leftOut.size() > kLeftOutNamesShown) {
    line += u" and " + DecimalText(plan.leftOut.size() - kLeftOutNamesShown) + u" more";
  }
  return line;
}

std::string QueryValue(const Http::Request& request, std::string_view name) {
  // A missing parameter and an empty one both give an empty string.
  return std::string(request.Query(name).value_or(""));
}

// The upgrade is admitted by the access middleware's before hook, as every request is. The
// upload manager handles each connection's messages on that connection's own lane, and each reply
// goes back on the connection whose message it answers.
Http::WebSocketRule UploadSocketRule(UploadManager& uploads) {
  Http::WebSocketRule rule;
  rule.maxMessageBytes = kMaxUploadDataBytes;
  rule.onOpen = [&uploads](const Http::WebSocketHandle& connection) {
    // The close and reply callbacks hold only weak handles, so they do not keep the connection
    // alive and do nothing once it is gone.
    const std::weak_ptr<Http::WebSocketConnection> weak = connection;
    uploads.OnOpen(
        connection, connection->RemoteAddress(),
        [weak] {
          if (const Http::WebSocketHandle open = weak.lock()) open->Close();
        },
        [weak](std::string reply) {
          if (const Http::WebSocketHandle open = weak.lock()) open->SendText(std::move(reply));
        });
  };
  rule.onClose = [&uploads](const Http::WebSocketHandle& connection, std::string_view, std::uint16_t) {
    uploads.QueueClose(connection);
  };
  rule.onMessage = [&uploads](const Http::WebSocketHandle& connection, std::string_view, bool isBinary) {
    // Keeping the message as a shared object keeps the queued data view valid after this callback
    // returns; a null result drops the message unqueued.
    std::shared_ptr<const Http::KeptMessage> message = connection->KeepMessage();
    if (!message) return;
    const std::string_view data = message->Data();
    uploads.QueueMessage(connection, {data, std::move(message), isBinary});
  };
  return rule;
}

}  // namespace

std::u16string GetExtensionFolder() {
  // This function's own address is passed, so the path is that of the module containing this code;
  // an empty path gives an empty folder.
  const std::u16string library = Platform::ModulePathOf(reinterpret_cast<const void*>(&GetExtensionFolder));
  return library.empty() ? std::u16string() : Platform::FolderOfPath(library);
}

std::optional<std::string> ReadWholeFile(const std::u16string& path) {
  return Platform::ReadWholeFile(path, kMaxAssetBytes);
}

HttpRoutes::HttpRoutes(ShareModel& shareModel, UploadManager& uploads, LogTargetSlot& logTarget,
                       std::shared_ptr<TransferActivity> transfers, BackgroundWork& listings)
    : shareModel_(shareModel),
      uploads_(uploads),
      logTarget_(logTarget),
      transfers_(std::move(transfers)),
      listings_(listings) {}

bool HttpRoutes::LoadPageAssets(const std::u16string& extensionFolder, const std::u16string& hostVersionText) {
  // Clearing first means a failed load leaves nothing from an earlier load in place.
  ClearPageAssets();
  std::optional<std::string> page = ReadWholeFile(extensionFolder + kPageTemplatePath);
  // An empty template or uploader script counts as a failure, just as a missing one does.
  if (!page || page->empty()) return false;
  std::optional<std::string> script = ReadWholeFile(extensionFolder + kUploaderScriptPath);
  if (!script || script->empty()) return false;
  // The template is framed once here with the version, so each page only joins the two halves
  // around its content.
  pageFrame_ = FramePageTemplate(*page, hostVersionText);
  uploaderScript_ = std::move(*script);
  // Sorting and filtering only add to the page, which works without them; an older install
  // without the listing script still shares.
  listingScript_ = ReadWholeFile(extensionFolder + kListingScriptPath).value_or("");
  return true;
}

void HttpRoutes::ClearPageAssets() {
  pageFrame_ = {};
  uploaderScript_.clear();
  listingScript_.clear();
}

void HttpRoutes::Register(Http::Application& app, std::string_view passwordUtf8, std::uint16_t port) {
  auto middleware = std::make_shared<AccessMiddleware>();
  // Sign-in is switched on only for a non-empty password, and the upload socket path is the one
  // whose handshake may bring the session cookie.
  middleware->RequirePassword(passwordUtf8, std::string(kUploadSocketPath), port);
  signInThrottle_ =
      std::make_shared<SignInThrottle>([&logTarget = logTarget_](std::string_view address, std::u16string_view line) {
        AppendClientActivityLine(logTarget, address, line);
      });
  // HttpRoutes keeps its own pointer so that EndSignInRuns can reach the throttle that the
  // middleware also holds.
  middleware->signInThrottle = signInThrottle_;
  app.SetMiddleware(middleware);

  // Both uploader paths share this one handler and the one loaded script.
  const auto uploaderScript = [this](const Http::Request&, ResponsePtr response) {
    ServeScript(response, uploaderScript_);
  };

  app.Route("/", {Method::Get},
            [this](const Http::Request& request, ResponsePtr response) { DispatchCommand(request, response); })
      .Route("/favicon.ico", {Method::Get}, AnswerEmpty(404))
      .Route("/static/uploader.js", {Method::Get}, uploaderScript)
      .Route("/uploader.js", {Method::Get}, uploaderScript)
      .Route("/static/listing.js", {Method::Get},
             [this](const Http::Request&, ResponsePtr response) { ServeScript(response, listingScript_); })
      .Route("/upload", {Method::Post}, AnswerNoMethodAllowed())
      .WebSocketRoute(std::string(kUploadSocketPath), UploadSocketRule(uploads_));
}

void HttpRoutes::EndSignInRuns() {
  // Ends the throttle's runs and drops this side's pointer; the middleware may still hold the
  // throttle.
  if (signInThrottle_) signInThrottle_->EndAllRuns();
  signInThrottle_.reset();
}

void HttpRoutes::ServeScript(const ResponsePtr& response, const std::string& script) {
  // An empty script means the asset was not loaded, or the optional listing script was absent, so
  // the route answers 404.
  if (script.empty()) {
    response->SetStatus(404);
    response->End();
    return;
  }
  response->SetStatus(200);
  response->SetHeader("Content-Type", "text/javascript; charset=utf-8");
  // no-cache makes browsers revalidate the script before reusing a cached copy.
  response->SetHeader("Cache-Control", "no-cache");
  response->SetBody(script);
  response->End();
}

void HttpRoutes::DispatchCommand(const Http::Request& request, const ResponsePtr& response) {
  const std::optional<std::string_view> cmd = request.Query("cmd");
  std::string id = QueryValue(request, "id");
  const std::string_view clientAddress = request.RemoteAddress();

  // A missing cmd lists, just as cmd=list does, and a missing id reaches ListFolder as an empty
  // string.
  if (!cmd || *cmd == "list") {
    ListFolder(response, std::move(id), clientAddress);
  } else if (*cmd == "download") {
    if (id.empty()) {
      Reject(response, clientAddress, 400, u"Download rejected: missing file identifier (HTTP 400)",
             "A file identifier is required");
    } else {
      DownloadFile(response, id, clientAddress);
    }
  } else if (*cmd == "view") {
    // view and zip pass an empty id on to PreviewTextFile and PlanFolderArchive, whereas download
    // rejects it here.
    ViewTextFile(response, id, clientAddress);
  } else if (*cmd == "zip") {
    ZipFolder(response, std::move(id), clientAddress);
  } else {
    Reject(response, clientAddress, 400, u"Request rejected: unsupported command (HTTP 400)", "Unsupported command");
  }
}

void HttpRoutes::Reject(const ResponsePtr& response, std::string_view clientAddress, int status,
                        std::u16string_view logLine, std::string_view body) {
  // The activity line is written before the answer goes out.
  AppendClientActivityLine(logTarget_, clientAddress, logLine);
  response->SetStatus(status);
  response->SetBody(std::string(body));
  response->End();
}

// Keyed by folder, so that the requests for one folder take turns with those for others.
void HttpRoutes::ListFolder(const ResponsePtr& response, std::string id, std::string_view clientAddress) {
  FolderToList folder = shareModel_.FindFolderToList(id);
  // Folders not marked as possibly slow are rendered right here on the calling thread.
  if (!folder.mayTakeLong) return AnswerWithListing(response, folder, id, clientAddress);
  BackgroundJob job;
  // The key comes from the resolved folder's id, not from the request's id text.
  job.key = WideToUtf8(ItemIdToText(folder.id));
  // Reports whether the client is still connected, for the queue to consult.
  job.stillWanted = [response] { return response->ClientConnected(); };
  // The job copies the id and the address, since clientAddress is a view into the request and does
  // not outlive this call.
  job.run = [this, response, folder = std::move(folder), id = std::move(id), address = std::string(clientAddress)] {
    AnswerWithListing(response, folder, id, address);
  };
  // When Post refuses the job, the client gets the busy page at once instead of waiting.
  if (!listings_.Post(std::move(job))) AnswerWithPage(response, RenderBusyPage(), clientAddress);
}

void HttpRoutes::AnswerWithListing(const ResponsePtr& response, const FolderToList& folder, std::string_view id,
                                   std::string_view clientAddress) {
  AnswerWithPage(response, RenderFolderPage(shareModel_, folder, id, pageFrame_), clientAddress);
}

void HttpRoutes::AnswerWithPage(const ResponsePtr& response, FolderPage page, std::string_view clientAddress) {
  response->SetStatus(page.status);
  for (const auto& header : page.headers) response->SetHeader(header.name, header.value);
  // Pages of large folders run to megabytes; a copy cost as much as building them.
  response->SetBody(std::move(page.body));
  // The activity line is logged before End.
  AppendClientActivityLine(logTarget_, clientAddress, page.activityMessage);
  response->End();
}

void HttpRoutes::DownloadFile(const ResponsePtr& response, std::string_view id, std::string_view clientAddress) {
  const ResolvedFile resolved = shareModel_.ResolveFile(id);
  // A resolved entry with an empty target path is rejected, just like a missing one.
  if (!resolved.found || resolved.targetPath.empty()) {
    Reject(response, clientAddress, 404, u"Download rejected: file unavailable or access denied (HTTP 404)",
           kFileNotFound);
    return;
  }
  // The log line below treats a null result as a file that cannot be opened within the shared
  // root.
  std::shared_ptr<SharedReadFile> file = OpenSharedFile(resolved.targetPath, resolved.rootPath);
  if (!file) {
    Reject(response, clientAddress, 404, u"Download rejected: cannot open a file within the shared root (HTTP 404)",
           kFileNotFound);
    return;
  }
  const std::string displayName = WideToUtf8(resolved.displayName);
  const auto size = static_cast<std::uint64_t>(file->size);
  // When the display name converts to an empty string, "stream" is passed instead.
  response->SetStreamBody(displayName.empty() ? "stream" : displayName, size, MakeFileReader(file),
                          "application/octet-stream");
  // This is an aliasing shared_ptr: it points at the File inside SharedReadFile while sharing
  // ownership of the whole object, so the reader and the response keep the same open file alive.
  response->SetStreamFile(std::shared_ptr<const Platform::File>(file, &file->file));
  response->SetHeader("Cache-Control", "no-store");
  // The extended filename* form carries the name as percent-encoded UTF-8, so quotes, semicolons
  // and non-ASCII characters in names cannot break the header.
  response->SetHeader("Content-Disposition", "attachment; filename*=UTF-8''" + PercentEncode(displayName));
  // The status and Content-Length are read back from the response, so the log shows the values
  // that SetStreamBody set.
  AppendClientActivityLine(logTarget_, clientAddress,
                           u"Download started: \"" + resolved.displayName + u"\" (HTTP " +
                               Platform::WidenBytes(std::to_string(response->Status())) + u", " +
                               Platform::WidenBytes(std::string(response->Header("Content-Length"))) + u" bytes)");
  TrackTransfer(response, clientAddress, resolved.displayName, size);
  response->End();
}

void HttpRoutes::TrackTransfer(const ResponsePtr& response, std::string_view clientAddress, const std::u16string& name,
                               std::uint64_t size) {
  // Without a registry, downloads stream untracked.
  if (!transfers_) return;
  auto transferId = std::make_shared<TransferIdHolder>(transfers_);
  transferId->id = transfers_->Begin(TransferDirection::Download, clientAddress, name, size);
  // The callback owns the id holder, so the registry row is removed only when the response drops
  // the callback. Update's return value is passed back to the response.
  response->SetProgressCallback([transferId, progress = transfers_->ProgressOf(transferId->id)](
                                    std::uint64_t bytesSent) { return progress->Update(bytesSent); });
}

void HttpRoutes::ViewTextFile(const ResponsePtr& response, std::string_view id, std::string_view clientAddress) {
  const TextPreviewResponse preview = PreviewTextFile(shareModel_, id);
  response->SetStatus(preview.status);
  for (const auto& [name, value] : preview.headers) response->SetHeader(name, value);
  response->SetBody(preview.body);
  // An empty activity message means nothing is logged for this preview.
  if (!preview.activityMessage.empty()) AppendClientActivityLine(logTarget_, clientAddress, preview.activityMessage);
  response->End();
}

// The walk scans every folder below and opens every file: never on an event loop. It takes the
// listing threads' turns under a key of its own, so a zip never holds up the folder's page.
void HttpRoutes::ZipFolder(const ResponsePtr& response, std::string id, std::string_view clientAddress) {
  BackgroundJob job;
  // The prefix keeps zip keys apart from listing keys, which carry no such prefix.
  job.key = "zip " + id;
  job.stillWanted = [response] { return response->ClientConnected(); };
  job.run = [this, response, id, address = std::string(clientAddress)] {
    AnswerWithZip(response, PlanFolderArchive(shareModel_, id), address);
  };
  if (listings_.Post(std::move(job))) return;
  // Retry-After must be set before Reject, because Reject ends the response.
  response->SetHeader("Retry-After", "1");
  Reject(response, clientAddress, 503, u"Zip download rejected: too many folders waiting to be read (HTTP 503)",
         kCannotReadFolder);
}

void HttpRoutes::AnswerWithZip(const ResponsePtr& response, FolderArchivePlan plan, std::string_view clientAddress) {
  // Not found answers 404, access denied answers 403, and any other result that is not Ok answers
  // 503.
  if (plan.result == ListingResult::NotFound) {
    Reject(response, clientAddress, 404, u"Zip download rejected: folder unavailable or access denied (HTTP 404)",
           kFolderNotFound);
    return;
  }
  if (plan.result == ListingResult::AccessDenied) {
    Reject(response, clientAddress, 403, u"Zip download rejected: cannot read the folder (HTTP 403)",
           kCannotReadFolder);
    return;
  }
  if (plan.result != ListingResult::Ok) {
    Reject(response, clientAddress, 503, u"Zip download rejected: cannot read the folder (HTTP 503)",
           kCannotReadFolder);
    return;
  }
  const std::string archiveName = WideToUtf8(plan.archiveName);
  // The layout fixes every member's place up front, so TotalLength is known and sent as the
  // stream's length before any byte is read.
  auto layout = std::make_shared<const ZipLayout>(std::move(plan.members), zipLimits);
  const std::uint64_t length = layout->TotalLength();
  auto stream =
      std::make_shared<ZipStream>(std::move(layout), [&logTarget = logTarget_, address = std::string(clientAddress),
                                                      archive = plan.archiveName](const std::string& memberName) {
        AppendClientActivityLine(logTarget, address,
                                 u"Zip download \"" + archive + u"\" stopped: \"" +
                                     Platform::Utf8ToUtf16Lenient(memberName) + u"\" changed or could not be read");
      });
  response->SetStreamBody(
      archiveName, length, [stream](char* buffer, std::size_t capacity) { return stream->Read(buffer, capacity); },
      "application/zip");
  response->SetHeader("Cache-Control", "no-store");
  response->SetHeader("Content-Disposition", "attachment; filename*=UTF-8''" + PercentEncode(archiveName));
  AppendClientActivityLine(logTarget_, clientAddress,
                           u"Download started: \"" + plan.archiveName + u"\" (HTTP " + DecimalText(200) + u", " +
                               DecimalText(length) + u" bytes)");
  // The left-out line follows the start line, and only when something was left out.
  if (!plan.leftOut.empty()) AppendClientActivityLine(logTarget_, clientAddress, LeftOutLine(plan));
  TrackTransfer(response, clientAddress, plan.archiveName, length);
  response->End();
}

}  // namespace WebAccess
