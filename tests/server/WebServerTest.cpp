#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/CredentialText.h"
#include "platform/FileAttributes.h"
#include "tests/support/FreePort.h"
#include "tests/support/Sharing.h"
#include "web/http/testing/WebSocketTestClient.h"
#include "web/server/AccessMiddleware.h"

namespace {

using namespace TestSupport;
using WebAccess::Http::HeaderField;
using WebAccess::Http::Testing::HttpReply;
using WebAccess::Http::Testing::HttpTestClient;

void ExpectSecurityHeaders(const HttpReply& reply) {
  EXPECT_EQ(reply.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(reply.Header("X-Frame-Options"), "DENY");
  EXPECT_EQ(reply.Header("Referrer-Policy"), "no-referrer");
}

class WebServerTest : public SharingFixture {};

struct RouteCase {
  const char* method;
  const char* target;
  int status;
  bool emptyBody;
  const char* allow = nullptr;  // for a 405: the "Allow" value
};

TEST_F(WebServerTest, RouteTableAnswersEveryPathAndMethodWithTheSecurityHeaders) {
  StartSharing();
  const RouteCase cases[] = {
      {"GET", "/", 200, false},
      {"GET", "/favicon.ico", 404, true},
      {"GET", "/static/uploader.js", 200, false},
      {"GET", "/uploader.js", 200, false},
      {"GET", "/static/listing.js", 200, false},
      {"POST", "/upload", 405, true, ""},
      {"GET", "/upload", 405, true, "POST"},
      {"POST", "/", 405, true, "GET"},
      {"HEAD", "/", 405, true, "GET"},
      {"OPTIONS", "/", 405, true, "GET"},
      {"GET", "/missing", 404, true},
      {"GET", "/static/", 404, true},
  };
  for (const RouteCase& c : cases) {
    const HttpReply reply = HttpTestClient::Fetch(port, c.method, c.target);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(reply.body.empty(), c.emptyBody) << c.method << " " << c.target;
    ExpectSecurityHeaders(reply);
    EXPECT_FALSE(reply.HasHeader("Server")) << c.method << " " << c.target;
    if (c.allow) {
      EXPECT_TRUE(reply.HasHeader("Allow")) << c.method << " " << c.target;
      EXPECT_EQ(reply.Header("Allow"), c.allow) << c.method << " " << c.target;
    }
  }
  EXPECT_TRUE(ClientLines().size() == 1) << "only the listing of / is logged";
}

TEST_F(WebServerTest, UploaderScriptIsServedAtBothPathsWithTheSameBytesAndHeaders) {
  StartSharing();
  for (const char* path : {"/static/uploader.js", "/uploader.js"}) {
    const HttpReply reply = Get(path);
    EXPECT_EQ(reply.body, kTestUploaderScript);
    EXPECT_EQ(reply.Header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(reply.Header("Cache-Control"), "no-cache");
  }
}

TEST_F(WebServerTest, ListingScriptIsServedLikeTheUploader) {
  StartSharing();
  const HttpReply reply = Get("/static/listing.js");
  EXPECT_EQ(reply.body, kTestListingScript);
  EXPECT_EQ(reply.Header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(reply.Header("Cache-Control"), "no-cache");
}

// The pages work without sorting and filtering, so an extension folder from before the listing
// script still shares; the page's request for the script is answered 404.
TEST_F(WebServerTest, MissingOrEmptyListingScriptOnlyLeavesItOut) {
  for (const bool empty : {false, true}) {
    if (empty)
      temp.WriteFile("extension/static/listing.js", "");
    else
      std::filesystem::remove(assets / "static/listing.js");
    StartSharing();
    EXPECT_EQ(Get("/").status, 200) << empty;
    const HttpReply script = Get("/static/listing.js");
    EXPECT_EQ(script.status, 404) << empty;
    EXPECT_EQ(script.body, "") << empty;
    server.Stop();
  }
}

struct CommandCase {
  const char* target;
  int status;
  const char* body;  // nullptr: a listing page
  const char* logLine;
};

TEST_F(WebServerTest, DispatcherRefusesUnknownCommandsAndDownloadsWithoutIdentifier) {
  StartSharing();
  const CommandCase cases[] = {
      {"/?cmd=LIST", 400, "Unsupported command", "Request rejected: unsupported command (HTTP 400)"},
      {"/?cmd=", 400, "Unsupported command", "Request rejected: unsupported command (HTTP 400)"},
      {"/?cmd", 400, "Unsupported command", "Request rejected: unsupported command (HTTP 400)"},
      {"/?cmd=download", 400, "A file identifier is required", "Download rejected: missing file identifier (HTTP 400)"},
      {"/?cmd=download&id=", 400, "A file identifier is required",
       "Download rejected: missing file identifier (HTTP 400)"},
      {"/?cmd=list&cmd=download", 200, nullptr, "List folder: \"Root\" (1 entries)"},
      {"/?id=", 200, nullptr, "List folder: \"Root\" (1 entries)"},
      {"/?cmd=%6Cist", 200, nullptr, "List folder: \"Root\" (1 entries)"},
  };
  for (const CommandCase& c : cases) {
    log.ClearLines();
    const HttpReply reply = Get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    if (c.body != nullptr) {
      EXPECT_EQ(reply.body, c.body) << c.target;
      EXPECT_FALSE(reply.HasHeader("Content-Type")) << c.target;
    }
    EXPECT_EQ(ClientLines(), std::vector<std::string>{c.logLine}) << c.target;
  }
}

TEST_F(WebServerTest, SignInChallengesRequestsWithoutTheSessionCredential) {
  StartSharing("p:\xC3\xA4ss");
  const std::string right = WebAccess::MakeExpectedAuthorization("p:\xC3\xA4ss");

  const HttpReply missing = Get("/");
  EXPECT_EQ(missing.status, 401);
  EXPECT_EQ(missing.Header("WWW-Authenticate"), "Basic realm=\"Quillmoor (user: share)\", charset=\"UTF-8\"");
  EXPECT_EQ(missing.Header("Cache-Control"), "no-store");
  EXPECT_EQ(missing.body, "A sharing password is required.");
  ExpectSecurityHeaders(missing);

  EXPECT_EQ(Get("/", {{"Authorization", right}}).status, 200);
  EXPECT_EQ(Get("/", {{"Authorization", "basic" + right.substr(5)}}).status, 401);
  EXPECT_EQ(Get("/", {{"Authorization", "Basic YmFzaWM6cDrDpHNz"}}).status, 401);  // user "basic"
  EXPECT_EQ(Get("/static/uploader.js").status, 401);
  // The framework's own answers need no credential.
  EXPECT_EQ(Get("/missing").status, 404);
}

// Some engines send the password with pages but not with the upload socket's handshake; the
// cookie a signed-in page answer sets admits the socket, for this run of sharing only.
TEST_F(WebServerTest, SessionCookieOfTheRunAdmitsTheUploadSocket) {
  StartSharing("p\xC3\xA4ssw\xC3\xB6rd 42");
  const std::string latin1 = "Basic " + Platform::EncodeBase64("share:p\xE4ssw\xF6rd 42");
  const HttpReply page = Get("/", {{"Authorization", latin1}});
  ASSERT_EQ(page.status, 200);
  const std::string_view setCookie = page.Header("Set-Cookie");
  const std::string cookie(setCookie.substr(0, setCookie.find(';')));
  ASSERT_TRUE(cookie.starts_with("qmSession-" + std::to_string(port) + "=")) << setCookie;

  const std::string origin = "http://" + Host();
  EXPECT_EQ(Get("/", {{"Cookie", cookie}}).status, 401) << "pages still need the password";
  WebAccess::Http::Testing::WebSocketTestClient withCookie;
  EXPECT_TRUE(withCookie.Connect(port, "/ws", {{"Cookie", cookie}, {"Origin", origin}}).upgraded);
  WebAccess::Http::Testing::WebSocketTestClient crossOrigin;
  EXPECT_EQ(crossOrigin.Connect(port, "/ws", {{"Cookie", cookie}, {"Origin", "http://evil.example"}}).status, 403);
  WebAccess::Http::Testing::WebSocketTestClient withoutCookie;
  EXPECT_EQ(withoutCookie.Connect(port, "/ws", {{"Origin", origin}}).status, 401);
  withCookie.Close();

  server.Stop();
  ASSERT_TRUE(server.Start());
  WebAccess::Http::Testing::WebSocketTestClient nextRun;
  EXPECT_EQ(nextRun.Connect(port, "/ws", {{"Cookie", cookie}, {"Origin", origin}}).status, 401)
      << "the cookie dies with the run";
}

// One connection guessing as fast as it can: a few wrong passwords are answered 401, then the
// address is paused and refused 429 without its credential being looked at, the right one
// included. The log gets one line when the guessing starts and one summary when sharing stops.
TEST_F(WebServerTest, PasswordGuessingIsPausedAndLoggedOnceNotPerAttempt) {
  StartSharing("secret");
  HttpTestClient guesser(port);
  std::vector<int> statuses;
  for (int i = 0; i < 20; ++i) {
    const std::string guess = WebAccess::MakeExpectedAuthorization("guess" + std::to_string(i));
    const HttpReply reply = guesser.Get("/", {{"Authorization", guess}});
    statuses.push_back(reply.status);
    if (reply.status == 429) {
      EXPECT_FALSE(reply.Header("Retry-After").empty());
      EXPECT_EQ(reply.body, "Too many failed sign-ins; try again later.");
      ExpectSecurityHeaders(reply);
    }
  }
  const HttpReply right = guesser.Get("/", {{"Authorization", WebAccess::MakeExpectedAuthorization("secret")}});
  statuses.push_back(right.status);

  // The first pause lasts a second; a slow machine may see it end and the next guess answered.
  ASSERT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 7),
            (std::vector<int>{401, 401, 401, 401, 401, 401, 429}));
  const auto failed = std::count(statuses.begin(), statuses.end(), 401);
  const auto refused = std::count(statuses.begin(), statuses.end(), 429);
  EXPECT_EQ(failed + refused, 21);
  EXPECT_EQ(ClientLines(),
            std::vector<std::string>{"Sign-in failed; further failures from this address are slowed down"});
  server.Stop();
  EXPECT_EQ(ClientLines().back(), "Sign-in failures ended: " + std::to_string(failed) + " failed, " +
                                      std::to_string(refused) + " refused while paused");
  EXPECT_EQ(ClientLines().size(), 2u);
}

// The summaries of sign-in failures still going belong to the run, so they come before its last line.
TEST_F(WebServerTest, SignInSummariesAreLoggedBeforeSharingStopped) {
  StartSharing("secret");
  ASSERT_EQ(Get("/", {{"Authorization", WebAccess::MakeExpectedAuthorization("guess")}}).status, 401);
  server.Stop();

  const std::vector<std::u16string> lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], u"[127.0.0.1] Sign-in failures ended: 1 failed, 0 refused while paused");
  EXPECT_EQ(lines.back(), u"Sharing stopped");
  server.Detach();
  EXPECT_EQ(log.Lines(), lines) << "nothing is left to report afterwards";
}

// A browser keeps cookies per host name, whatever the port: two password-protected shares on one
// machine must not overwrite each other's session cookie.
TEST_F(WebServerTest, SharesOnTwoPortsHandOutCookiesThatDoNotReplaceEachOther) {
  StartSharing("first");
  QMHost::MemoryTextView otherLog;  // outlives the server that writes to it
  WebAccess::WebServer second;
  std::uint16_t secondPort = 0;
  for (int attempt = 0; attempt < 5 && !second.IsRunning(); ++attempt) {
    secondPort = FindFreePort();
    second.Init(&layout.view, &layout.cache, &otherLog, secondPort, u"7.1");
    second.extensionFolder = U16(assets);
    second.password = "second";
    second.Start();
  }
  ASSERT_TRUE(second.IsRunning()) << second.lastError;

  // The browser's cookie jar for 127.0.0.1: a later cookie of the same name replaces an earlier one.
  std::map<std::string, std::string> jar;
  const auto signIn = [&](std::uint16_t sharePort, const std::string& password) {
    const HttpReply page =
        HttpTestClient::Get(sharePort, "/", {{"Authorization", WebAccess::MakeExpectedAuthorization(password)}});
    ASSERT_EQ(page.status, 200);
    const std::string_view setCookie = page.Header("Set-Cookie");
    const std::string cookie(setCookie.substr(0, setCookie.find(';')));
    const auto equals = cookie.find('=');
    ASSERT_NE(equals, std::string::npos) << setCookie;
    jar[cookie.substr(0, equals)] = cookie.substr(equals + 1);
  };
  signIn(port, "first");
  signIn(secondPort, "second");
  ASSERT_EQ(jar.size(), 2u) << "the two shares' cookies have one name";

  std::string cookieHeader;
  for (const auto& [name, value] : jar) cookieHeader += (cookieHeader.empty() ? "" : "; ") + name + "=" + value;
  for (const std::uint16_t sharePort : {port, secondPort}) {
    WebAccess::Http::Testing::WebSocketTestClient socket;
    const std::string origin = "http://127.0.0.1:" + std::to_string(sharePort);
    EXPECT_TRUE(socket.Connect(sharePort, "/ws", {{"Cookie", cookieHeader}, {"Origin", origin}}).upgraded) << sharePort;
  }
}

TEST_F(WebServerTest, CrossOriginAndForeignHostRequestsAreRefusedBeforeSignIn) {
  StartSharing("pw");
  const HttpReply crossOrigin = Get("/", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(crossOrigin.status, 403);
  EXPECT_EQ(crossOrigin.body, "Cross-origin requests are not allowed");
  ExpectSecurityHeaders(crossOrigin);

  const HttpReply rebound = Get("/", {{"Host", "evil.example:" + std::to_string(port)},
                                      {"Authorization", WebAccess::MakeExpectedAuthorization("pw")}});
  EXPECT_EQ(rebound.status, 403);
  EXPECT_EQ(rebound.body, "Cross-origin requests are not allowed");

  const HttpReply sameOrigin =
      Get("/", {{"Origin", "http://" + Host()}, {"Authorization", WebAccess::MakeExpectedAuthorization("pw")}});
  EXPECT_EQ(sameOrigin.status, 200);
}

// Scans real folders, but each only once the test opens the gate.
class GatedScanner : public WebAccess::IDirectoryScanner {
 public:
  std::u16string Name() const override { return u"gated"; }
  WebAccess::ScanResult Scan(const std::u16string& path, const std::u16string& rootPath) const override {
    {
      std::unique_lock lock(mutex_);
      ++started_;
      scanned_.push_back(path);
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
    }
    return WebAccess::ScanDirectory(path, rootPath);
  }
  bool ScannedFolderNamed(std::u16string_view name) const {
    std::lock_guard lock(mutex_);
    return std::any_of(scanned_.begin(), scanned_.end(),
                       [&](const std::u16string& path) { return path.ends_with(name); });
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  bool WaitForScans(int count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return started_ >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int started_ = 0;
  mutable std::vector<std::u16string> scanned_;
  bool open_ = false;
};

// A folder's page scans it, and a folder's zip walks the whole tree below it, before their first
// byte. Such requests, more of them than the server has event loops, all stuck in their scans,
// keep no other page from being answered.
struct SlowCommand {
  const char* command;
  const char* contentType;
};

class SlowScansTest : public WebServerTest, public testing::WithParamInterface<SlowCommand> {};

TEST_P(SlowScansTest, HoldUpNoOtherRequest) {
  auto scanner = std::make_shared<GatedScanner>();
  server.services = std::make_unique<WebAccess::WebServer::Services>(scanner);
  std::vector<std::string> slowIds;
  for (int i = 0; i < 6; ++i)
    slowIds.push_back(IdOf(layout.AddTarget(root, temp.MakeFolder("slow" + std::to_string(i)))));
  StartSharing();

  const std::string command = GetParam().command;
  std::vector<std::future<HttpReply>> slow;
  for (const std::string& id : slowIds)
    slow.push_back(std::async(std::launch::async, [&, id] { return Get("/?cmd=" + command + "&id=" + id); }));
  ASSERT_TRUE(scanner->WaitForScans(static_cast<int>(WebAccess::kListingThreads)));
  const HttpReply rootPage = HttpTestClient::Get(port, "/?cmd=list&id=" + IdOf(root), {}, std::chrono::seconds(5));
  scanner->Open();

  EXPECT_EQ(rootPage.status, 200);
  for (auto& request : slow) {
    const HttpReply reply = request.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Type"), GetParam().contentType);
  }
}

INSTANTIATE_TEST_SUITE_P(ListingsAndZips, SlowScansTest,
                         testing::Values(SlowCommand{"list", "text/html; charset=utf-8"},
                                         SlowCommand{"zip", "application/zip"}),
                         [](const testing::TestParamInfo<SlowCommand>& info) {
                           return std::string(info.param.command);
                         });

// Every listing thread stuck in a scan of a folder of its own, its request still waiting.
class StuckListingsTest : public WebServerTest {
 protected:
  static constexpr std::size_t kFolders = WebAccess::kListingThreads + 2;

  void SetUp() override {
    server.services = std::make_unique<WebAccess::WebServer::Services>(scanner);
    for (std::size_t i = 0; i < kFolders; ++i)
      slowIds.push_back(IdOf(layout.AddTarget(root, temp.MakeFolder(SlowName(i)))));
    uploadsId =
        IdOf(layout.AddTarget(root, temp.MakeFolder("uploads"), WebAccess::Access::Read | WebAccess::Access::Write));
    StartSharing();
    for (std::size_t i = 0; i < WebAccess::kListingThreads; ++i)
      held.push_back(std::async(std::launch::async, [this, i] { return Get("/?cmd=list&id=" + slowIds[i]); }));
    ASSERT_TRUE(scanner->WaitForScans(static_cast<int>(WebAccess::kListingThreads)));
  }
  // Stopping waits for the running listings, so they must be able to end.
  void TearDown() override { scanner->Open(); }

  static std::string SlowName(std::size_t i) { return "slow" + std::to_string(i); }

  std::size_t LinesContaining(std::string_view text) const {
    const auto lines = ClientLines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

  std::shared_ptr<GatedScanner> scanner = std::make_shared<GatedScanner>();
  std::vector<std::string> slowIds;
  std::string uploadsId;
  std::vector<std::future<HttpReply>> held;
};

TEST_F(StuckListingsTest, AnUploadIsWrittenWhileEveryListingThreadIsStuck) {
  constexpr auto kReplyLimit = std::chrono::seconds(5);
  WebAccess::Http::Testing::WebSocketTestClient socket;
  ASSERT_TRUE(socket.Connect(port, "/ws").upgraded);
  ASSERT_TRUE(socket.SendText(R"({"filename":"a.bin","parentId":")" + uploadsId + R"(","size":6})"));
  EXPECT_EQ(socket.ReadText(kReplyLimit), "0");
  ASSERT_TRUE(socket.SendBinary("abc"));
  ASSERT_TRUE(socket.SendBinary("def"));
  EXPECT_EQ(socket.ReadText(kReplyLimit), "3");
  EXPECT_EQ(socket.ReadText(kReplyLimit), "6");
  ASSERT_TRUE(socket.SendText(R"({"action":"complete"})"));
  EXPECT_EQ(socket.ReadText(kReplyLimit), "DONE");
  EXPECT_EQ(ReadFile(temp / "uploads" / "a.bin"), "abcdef");
}

TEST_F(StuckListingsTest, AListingWhoseClientHungUpIsDroppedUnrun) {
  const std::size_t abandoned = WebAccess::kListingThreads;
  {
    HttpTestClient client(port);
    ASSERT_TRUE(client.SendRequest("GET", "/?cmd=list&id=" + slowIds[abandoned]));
  }
  ASSERT_TRUE(WaitUntil([&] { return server.services->app->Counters().hangUpsBeforeAnswer == 1; }));
  scanner->Open();
  for (auto& listing : held) EXPECT_EQ(listing.get().status, 200);
  // Queued after the abandoned one, so answered only once that one's turn has come and gone.
  EXPECT_EQ(Get("/?cmd=list&id=" + slowIds[abandoned + 1]).status, 200);
  EXPECT_FALSE(scanner->ScannedFolderNamed(U16(SlowName(abandoned))));
  EXPECT_EQ(LinesContaining(SlowName(abandoned)), 0u);
}

TEST_F(StuckListingsTest, ListingsBeyondTheWaitingBoundAreRefusedAtOnceAsBusy) {
  constexpr std::size_t kBeyond = 4;
  constexpr std::string_view kRefusal = "Folder listing failed (HTTP 503)";
  std::vector<std::unique_ptr<HttpTestClient>> waiting;
  for (std::size_t i = 0; i < WebAccess::kMaxWaitingListings + kBeyond; ++i) {
    waiting.push_back(std::make_unique<HttpTestClient>(port));
    ASSERT_TRUE(waiting.back()->SendRequest("GET", "/?cmd=list&id=" + slowIds[WebAccess::kListingThreads]));
  }
  // Refused while every thread is still stuck: neither a scan nor a listing can have answered.
  EXPECT_TRUE(WaitUntil([&] { return LinesContaining(kRefusal) == kBeyond; })) << LinesContaining(kRefusal);
  scanner->Open();
  std::size_t busy = 0;
  for (auto& client : waiting) {
    const HttpReply reply = client->ReadReply();
    if (reply.status == 503) {
      ++busy;
      EXPECT_EQ(reply.Header("Retry-After"), "1");
      EXPECT_EQ(reply.body, "This folder is being refreshed. Please retry shortly.");
    } else {
      EXPECT_EQ(reply.status, 200) << reply.error;
    }
  }
  EXPECT_GE(busy, kBeyond);
}

TEST_F(WebServerTest, ListingFailuresAnswerWithTheirStatusAndOneLine) {
  layout.AddTarget(root, temp.MakeFolder("share"));
  StartSharing();
  const HttpReply reply = Get("/?cmd=list&id=" + IdOf(Platform::NewGuid()));
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "Shared folder not found");
  ExpectSecurityHeaders(reply);
  EXPECT_EQ(ClientLines(), std::vector<std::string>{"Folder listing failed (HTTP 404)"});
}

TEST_F(WebServerTest, FolderPagesReachRealFoldersThroughTheLayout) {
  temp.WriteFile("share/notes.txt", "hello");
  LayoutBuilder::Row* folder = layout.AddTarget(root, temp / "share");
  StartSharing();
  const HttpReply rootPage = Get("/?cmd=list&id=" + IdOf(root));
  EXPECT_EQ(rootPage.status, 200);
  EXPECT_EQ(rootPage.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(rootPage.body.find("/?cmd=list&amp;id=" + IdOf(folder)), std::string::npos);
  EXPECT_NE(rootPage.body.find("Shared from"), std::string::npos);
  EXPECT_NE(rootPage.body.find("7.1"), std::string::npos);

  const HttpReply folderPage = Get("/?cmd=list&id=" + IdOf(folder));
  EXPECT_NE(folderPage.body.find("notes.txt"), std::string::npos);
  EXPECT_NE(folderPage.body.find("id=\"parentId\""), std::string::npos);
  // Display paths are joined with the platform's separator.
  EXPECT_EQ(
      ClientLines().back(),
      "List folder: \"[Root]" + std::string(1, static_cast<char>(Platform::kPathSeparator)) + "share\" (1 entries)");
}

TEST_F(WebServerTest, StartLogsTheStartLineThenOneUrlPerAddressLoopbackLast) {
  StartSharing();
  EXPECT_TRUE(server.IsRunning());
  const std::vector<std::u16string> lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], u"Sharing started without a password");
  EXPECT_EQ(lines.back(), u"http://127.0.0.1:" + Platform::WidenBytes(std::to_string(port)) + u"/");
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(u"http://"));

  log.ClearLines();
  server.port = port + 1;
  EXPECT_TRUE(server.Start());
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(Get("/").status, 200) << "still serving on the old port";

  log.ClearLines();
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"Sharing stopped"});
  EXPECT_NE(Get("/").error, "");
  server.Stop();
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(WebServerTest, PasswordStartLineAndRestartAfterStop) {
  StartSharing("secret");
  EXPECT_EQ(log.Lines().front(), u"Sharing started; sign in as share with the session password");
  server.Stop();
  log.ClearLines();
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(log.Lines().front(), u"Sharing started; sign in as share with the session password");
}

TEST_F(WebServerTest, InvalidPortOrMissingViewFailsBeforeAnythingStarts) {
  for (int badPort : {0, 65536, -1}) {
    InitServer(badPort);
    EXPECT_FALSE(server.Start());
    EXPECT_EQ(server.lastError, "Invalid sharing view or port");
    EXPECT_FALSE(server.IsRunning());
  }
  InitServer(FindFreePort());
  server.Detach();
  EXPECT_FALSE(server.Start());
  EXPECT_EQ(server.lastError, "Invalid sharing view or port");
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(WebServerTest, MissingPageTemplateOrUploaderScriptFailsTheStart) {
  for (const char* missing : {"html_templates/page.html", "static/uploader.js"}) {
    const auto path = assets / missing;
    const std::string saved = ReadFile(path);
    std::filesystem::remove(path);
    InitServer(FindFreePort());
    EXPECT_FALSE(server.Start()) << missing;
    EXPECT_EQ(server.lastError, "WebAccess page or uploader script is missing from the extension folder");
    temp.WriteFile("extension/" + std::string(missing), saved);
  }
  temp.WriteFile("extension/static/uploader.js", "");
  EXPECT_FALSE(server.Start()) << "an empty script counts as missing";
}

TEST_F(WebServerTest, PortInUseLeavesTheListenerFailureInLastError) {
  StartSharing();
  WebAccess::WebServer second;
  QMHost::MemoryTextView otherLog;
  second.Init(&layout.view, &layout.cache, &otherLog, port, u"7.1");
  second.extensionFolder = U16(assets);
  EXPECT_FALSE(second.Start());
  EXPECT_TRUE(TestSupport::SaysThePortIsInUse(second.lastError)) << second.lastError;
  EXPECT_FALSE(second.IsRunning());
  EXPECT_TRUE(otherLog.Lines().empty());
  EXPECT_TRUE(server.IsRunning());
}

TEST_F(WebServerTest, DetachSilencesTheLog) {
  StartSharing();
  server.Detach();
  EXPECT_EQ(log.Lines().back(), u"Sharing stopped");
  const std::size_t count = log.Lines().size();
  server.Stop();
  EXPECT_EQ(log.Lines().size(), count);
}

TEST_F(WebServerTest, EveryLayoutChangeRefreshesTheModelWhileRunning) {
  StartSharing();
  const auto added = std::make_shared<DIDozIdadar_FileWorkItem>(Platform::NewGuid());
  LayoutBuilder::Row* row = layout.view.AddRow(root, u"", u"Added", 0x11, added.get(), false);
  layout.cache.Append(added);
  layout.cache.NotifyChanged();
  EXPECT_EQ(Get("/?cmd=list&id=" + IdOf(row)).status, 200);
}

}  // namespace
