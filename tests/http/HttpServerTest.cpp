#include "TestSupport.h"

#include "tests/support/FreePort.h"
#include "web/http/Limits.h"
#include "web/http/testing/HttpTestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace WebAccess::Http::Tests {
namespace {

using Testing::HttpReply;
using Testing::HttpTestClient;

Handler Answer(std::string body) {
  return [body](Request const&, std::shared_ptr<Response> response) {
    response->SetBody(body);
    response->End();
  };
}

// ---- routing and hooks --------------------------------------------------------------------

class RoutingTest : public ServerTest {
 protected:
  void SetUp() override {
    app.Route("/", {Method::Get}, Answer("root"))
        .Route("/post", {Method::Post}, Answer("posted"))
        .Route("/both", {Method::Get, Method::Head}, Answer("both!"));
    Start();
  }
};

struct RouteCase {
  char const* method;
  char const* target;
  int status;
  char const* body;
};

RouteCase const kRouteCases[] = {
    {"GET", "/", 200, "root"},        {"GET", "/?cmd=list&id=1", 200, "root"},
    {"POST", "/", 405, ""},           {"HEAD", "/", 405, ""},
    {"OPTIONS", "/", 405, ""},        {"PUT", "/", 405, ""},
    {"PROPFIND", "/", 405, ""},       {"GET", "/post", 405, ""},
    {"POST", "/post", 200, "posted"}, {"GET", "/nothing", 404, ""},
    {"POST", "/nothing", 404, ""},    {"GET", "/Post", 404, ""},
    {"GET", "/post/", 404, ""},       {"GET", "/both", 200, "both!"},
    {"HEAD", "/both", 200, ""},
};

TEST_F(RoutingTest, AnswersByExactPathAndMethodSet) {
  for (auto const& c : kRouteCases) {
    HttpReply const reply = HttpTestClient::Fetch(port, c.method, c.target);
    EXPECT_EQ(reply.status, c.status) << c.method << ' ' << c.target << ' ' << reply.error;
    EXPECT_EQ(reply.body, c.body) << c.method << ' ' << c.target;
    EXPECT_EQ(reply.Header("X-After"), "yes") << c.method << ' ' << c.target;
    EXPECT_FALSE(reply.HasHeader("Content-Type")) << c.method << ' ' << c.target;
  }
}

TEST_F(RoutingTest, FrameworkAnswersSkipTheBeforeHookAndCarryAnEmptyBody) {
  HttpReply const notFound = HttpTestClient::Get(port, "/nothing");
  HttpReply const notAllowed = HttpTestClient::Fetch(port, "OPTIONS", "/");

  EXPECT_EQ(notFound.Header("Content-Length"), "0");
  EXPECT_EQ(notAllowed.Header("Content-Length"), "0");
  EXPECT_EQ(middleware->beforeCalls, 0);
  EXPECT_EQ(middleware->afterCalls, 2);
}

// A 405 says which methods the path does accept.
TEST_F(RoutingTest, MethodNotAllowedListsTheAcceptedMethods) {
  struct Case {
    char const* method;
    char const* target;
    char const* allow;
  };
  for (Case const c : {Case{"HEAD", "/", "GET"}, Case{"GET", "/post", "POST"}, Case{"PUT", "/both", "GET, HEAD"},
                       Case{"PROPFIND", "/", "GET"}}) {
    HttpReply const reply = HttpTestClient::Fetch(port, c.method, c.target);
    EXPECT_EQ(reply.status, 405) << c.method << ' ' << c.target;
    EXPECT_EQ(reply.Header("Allow"), c.allow) << c.method << ' ' << c.target;
  }
}

TEST_F(RoutingTest, HeadAnswerCarriesTheLengthButNoBody) {
  HttpTestClient client(port);
  HttpReply const head = client.Request("HEAD", "/both");
  HttpReply const get = client.Get("/both");

  EXPECT_EQ(head.status, 200) << head.error;
  EXPECT_EQ(head.Header("Content-Length"), "5");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(get.body, "both!");
}

TEST_F(RoutingTest, BeforeHookThatEndsTheResponseStopsTheRequest) {
  HttpReply const refused = HttpTestClient::Get(port, "/", {{"X-Refuse", "1"}});

  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "refused");
  EXPECT_EQ(refused.Header("X-After"), "yes");
  EXPECT_EQ(middleware->beforeCalls, 1);
  EXPECT_EQ(middleware->afterCalls, 1);
}

TEST(Routing, RegisteringAPathTwiceIsRefused) {
  Application app;
  app.Route("/", {Method::Get}, Answer("a"));
  EXPECT_THROW(app.Route("/", {Method::Post}, Answer("b")), std::logic_error);
  EXPECT_THROW(app.WebSocketRoute("/", WebSocketRule{}), std::logic_error);
}

// ---- requests and responses ---------------------------------------------------------------

class ExchangeTest : public ServerTest {
 protected:
  void SetUp() override {
    app.Route("/echo", {Method::Get, Method::Post},
              [](Request const& request, std::shared_ptr<Response> response) {
                response->SetBody(std::string(request.Header("x-custom-header")) + "|" +
                                  std::string(request.Query("a").value_or("-")) + "|" +
                                  std::string(request.Query("b").value_or("-")) + "|" + std::string(request.Path()) +
                                  "|" + std::string(request.RemoteAddress()) + "|" + std::string(request.Body()));
                response->End();
              })
        .Route("/headers", {Method::Get},
               [](Request const&, std::shared_ptr<Response> response) {
                 response->SetHeader("X-Value", "one");
                 response->SetHeader("x-value", "two\r\nInjected: yes");
                 response->SetHeader("Content-Type", "text/plain");
                 response->End();
               })
        .Route("/throws", {Method::Get},
               [](Request const&, std::shared_ptr<Response> response) {
                 response->SetBody("partial");
                 throw std::runtime_error("handler failure");
               })
        .Route("/forgets", {Method::Get}, [](Request const&, std::shared_ptr<Response>) {});
    Start();
  }
};

TEST_F(ExchangeTest, RequestGivesHeadersIgnoringCaseQueryPathAndAddress) {
  HttpReply const reply = HttpTestClient::Get(port, "/echo?a=x+y&a=second&b", {{"X-CUSTOM-HEADER", "Value"}});

  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "Value|x y||/echo|127.0.0.1|");
}

TEST_F(ExchangeTest, HeadersAreReplacedAndCleanedOnTheWire) {
  HttpTestClient client(port);
  ASSERT_TRUE(client.SendRaw("GET /headers HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  std::string const raw = client.ReadToEnd();

  // The last spelling of the name wins, as the value does.
  EXPECT_NE(raw.find("\r\nx-value: twoInjected: yes\r\n"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("X-Value"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("\r\nInjected"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nContent-Length: 0\r\n"), std::string::npos) << raw;
}

struct RawCase {
  char const* request;
  int status;
};

// Malformed or oversized requests are answered without hooks, then the connection closes.
TEST_F(ExchangeTest, MalformedRequestsAreRefusedAndClosed) {
  std::string const bigHeader(kMaxHeaderBytes + 1, 'h');
  std::string const bigBody(kMaxBodyBytes + 1, 'b');
  std::string const fitBody(kMaxBodyBytes, 'b');
  std::string const cases[][2] = {
      {"GET /echo HTTP/1.1\r\n\r\n", "400"},
      {"GET /echo HTTP/1.1\r\nHost: x\r\nX-Big: " + bigHeader + "\r\n\r\n", "431"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(bigBody.size()) + "\r\n\r\n" + bigBody,
       "413"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10001\r\n" + bigBody.substr(0, 0x10001) +
           "\r\n0\r\n\r\n",
       "413"},
      {"GARBAGE\r\n\r\n", "400"},
  };
  for (auto const& c : cases) {
    HttpTestClient client(port);
    ASSERT_TRUE(client.SendRaw(c[0]));
    HttpReply const reply = client.ReadReply();
    EXPECT_EQ(std::to_string(reply.status), c[1]) << c[0].substr(0, 60) << reply.error;
    EXPECT_EQ(reply.Header("Connection"), "close");
    EXPECT_TRUE(client.WaitForServerClose()) << c[0].substr(0, 60);
  }
  EXPECT_EQ(middleware->beforeCalls, 0);
  EXPECT_EQ(middleware->afterCalls, 0);

  HttpTestClient fits(port);
  HttpReply const accepted = fits.Request("POST", "/echo", {}, fitBody);
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(accepted.body, "|-|-|/echo|127.0.0.1|" + fitBody);
}

// Framing and naming a proxy or the middleware could read differently from us: a transfer coding
// other than plain chunked (whose body would be read as a second request), two Host fields, or
// a Host whose port is not a number. Each is refused without hooks and the connection closed.
TEST_F(ExchangeTest, AmbiguousFramingAndHostsAreRefusedAndClosed) {
  std::string const smuggled = "GET /echo?a=smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string const cases[][2] = {
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled, "501"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" + smuggled, "501"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", "501"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\n",
       "400"},
      {"POST /echo HTTP/1.0\r\nTransfer-Encoding: identity\r\n\r\n" + smuggled, "501"},
      {"GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.com\r\n\r\n", "400"},
      {"GET /echo HTTP/1.1\r\nHost: 127.0.0.1:1@evil.com\r\n\r\n", "400"},
      {"GET /echo HTTP/1.1\r\nHost: [::1]evil.com\r\n\r\n", "400"},
      {"GET /echo HTTP/1.1\r\nHost: 127.0.0.1:80x\r\n\r\n", "400"},
      {"GET /echo HTTP/1.1\r\nHost: evil.com/x\r\n\r\n", "400"},
      {"GET /echo HTTP/1.0\r\nHost: a:b:c\r\n\r\n", "400"},
  };
  for (auto const& c : cases) {
    HttpTestClient client(port);
    ASSERT_TRUE(client.SendRaw(c[0]));
    HttpReply const reply = client.ReadReply();
    EXPECT_EQ(std::to_string(reply.status), c[1]) << c[0] << reply.error;
    EXPECT_EQ(reply.Header("Connection"), "close") << c[0];
    EXPECT_TRUE(client.WaitForServerClose()) << c[0];
  }
  EXPECT_EQ(middleware->beforeCalls, 0);

  // What stays allowed: chunked bodies, ports, IPv6 literals and names a browser sends.
  std::string const fine[] = {
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n0\r\n\r\n",
      "GET /echo HTTP/1.1\r\nHost: 192.168.1.20:9001\r\n\r\n",
      "GET /echo HTTP/1.1\r\nHost: [::1]:9001\r\n\r\n",
      "GET /echo HTTP/1.1\r\nHost: my-pc.local\r\n\r\n",
      "GET /echo HTTP/1.1\r\nHost: \r\n\r\n",
  };
  for (auto const& request : fine) {
    HttpTestClient client(port);
    ASSERT_TRUE(client.SendRaw(request));
    EXPECT_EQ(client.ReadReply().status, 200) << request;
  }
}

TEST_F(ExchangeTest, Http10WithoutHostIsServedAndClosed) {
  HttpTestClient client(port);
  ASSERT_TRUE(client.SendRaw("GET /echo HTTP/1.0\r\n\r\n"));
  HttpReply const reply = client.ReadReply();
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(client.WaitForServerClose());
}

TEST_F(ExchangeTest, ThrowingHandlerGives500AndForgottenResponseGives500) {
  HttpTestClient client(port);
  HttpReply const thrown = client.Get("/throws");
  HttpReply const forgotten = client.Get("/forgets");
  HttpReply const after = client.Get("/echo");

  EXPECT_EQ(thrown.status, 500);
  EXPECT_EQ(thrown.body, "");
  EXPECT_EQ(forgotten.status, 500);
  EXPECT_EQ(forgotten.Header("X-After"), "yes");
  EXPECT_EQ(after.status, 200);
  EXPECT_FALSE(client.ServerClosed());
}

// ---- keep-alive and the idle timeout ------------------------------------------------------

TEST_F(ExchangeTest, KeepsHttp11ConnectionsOpenUnlessTheClientAsksToClose) {
  HttpTestClient client(port);
  EXPECT_EQ(client.Get("/echo").status, 200);
  EXPECT_EQ(client.Get("/echo").status, 200);
  EXPECT_EQ(client.Get("/nothing").status, 404);
  HttpReply const last = client.Get("/echo", {{"Connection", "close"}});

  EXPECT_EQ(last.status, 200);
  EXPECT_EQ(last.Header("Connection"), "close");
  EXPECT_TRUE(client.WaitForServerClose());
}

TEST_F(ExchangeTest, PipelinedRequestsAreAnsweredInOrder) {
  HttpTestClient client(port);
  ASSERT_TRUE(client.SendRaw("GET /echo?a=1 HTTP/1.1\r\nHost: x\r\n\r\nGET /echo?a=2 HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(client.ReadReply().body, "|1|-|/echo|127.0.0.1|");
  EXPECT_EQ(client.ReadReply().body, "|2|-|/echo|127.0.0.1|");
}

class IdleTimeoutTest : public ServerTest {
 protected:
  void SetUp() override {
    app.SetIdleTimeout(150ms);
    app.Route("/", {Method::Get}, Answer("ok"))
        .Route("/later", {Method::Get}, [this](Request const&, std::shared_ptr<Response> response) {
          std::lock_guard lock(mutex);
          pending = std::move(response);
        });
    Start();
  }

  std::shared_ptr<Response> TakePending() {
    std::lock_guard lock(mutex);
    return std::move(pending);
  }

  bool HasPending() {
    std::lock_guard lock(mutex);
    return pending != nullptr;
  }

  std::mutex mutex;
  std::shared_ptr<Response> pending;
};

TEST_F(IdleTimeoutTest, ClosesIdleConnectionsSilently) {
  HttpTestClient silent(port);
  HttpTestClient served(port);
  EXPECT_EQ(served.Get("/").status, 200);

  EXPECT_TRUE(silent.WaitForServerClose());
  EXPECT_TRUE(served.WaitForServerClose());
}

// Each request starts the idle limit afresh: a connection that keeps asking, for several times
// the limit in all, is never cut off between two of its requests.
TEST_F(IdleTimeoutTest, EachRequestStartsTheLimitAgain) {
  HttpTestClient client(port);
  auto const start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 3 * 150ms) {
    ASSERT_EQ(client.Get("/").status, 200);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(client.WaitForServerClose());
}

// The idle clock does not run while a handler holds the response; ending it from another
// thread later still answers on the same connection.
TEST_F(IdleTimeoutTest, WaitsForAResponseEndedLaterFromAnotherThread) {
  HttpTestClient waiting(port);
  ASSERT_TRUE(waiting.SendRequest("GET", "/later"));
  ASSERT_TRUE(WaitUntil([this] { return HasPending(); }));

  HttpTestClient idle(port);
  ASSERT_TRUE(idle.WaitForServerClose());

  std::thread ender([response = TakePending()] {
    response->SetStatus(202);
    response->SetBody("late");
    response->End();
  });
  ender.join();

  HttpReply const reply = waiting.ReadReply();
  EXPECT_EQ(reply.status, 202);
  EXPECT_EQ(reply.body, "late");
  EXPECT_EQ(reply.Header("X-After"), "yes");
}

// ---- a client that hangs up while its answer is prepared -------------------------------------

// The handler keeps each response for the test to end.
class HeldResponseTest : public ServerTest {
 protected:
  void SetUp() override {
    app.Route("/held", {Method::Get}, [this](Request const&, std::shared_ptr<Response> response) {
      std::lock_guard lock(mutex);
      held.push_back(std::move(response));
    });
    Start();
  }

  // The response of the `count`th request, once it has come.
  std::shared_ptr<Response> WaitForHeld(std::size_t count) {
    if (!WaitUntil([&] {
          std::lock_guard lock(mutex);
          return held.size() >= count;
        }))
      return nullptr;
    std::lock_guard lock(mutex);
    return held[count - 1];
  }

  std::mutex mutex;
  std::vector<std::shared_ptr<Response>> held;
};

TEST_F(HeldResponseTest, AClientThatHangsUpIsSeenGoneWhileItsResponseIsHeld) {
  std::shared_ptr<Response> response;
  {
    HttpTestClient client(port);
    ASSERT_TRUE(client.SendRequest("GET", "/held"));
    response = WaitForHeld(1);
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->ClientConnected());
  }
  EXPECT_TRUE(WaitUntil([&] { return !response->ClientConnected(); }));
  EXPECT_EQ(app.Counters().hangUpsBeforeAnswer, 1u);
  response->SetBody("for nobody");
  response->End();
  EXPECT_EQ(HttpTestClient::Get(port, "/nothing").status, 404) << "the server goes on serving";
}

// The bytes of a next request arriving while the first is answered say the client is still there.
TEST_F(HeldResponseTest, ANextRequestSentMeanwhileIsNotTakenForAHangUp) {
  HttpTestClient client(port);
  ASSERT_TRUE(client.SendRequest("GET", "/held?n=1"));
  std::shared_ptr<Response> const first = WaitForHeld(1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(client.SendRequest("GET", "/held?n=2"));
  first->SetBody("one");
  first->End();
  EXPECT_EQ(client.ReadReply().body, "one");

  std::shared_ptr<Response> const second = WaitForHeld(2);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->ClientConnected());
  second->SetBody("two");
  second->End();
  EXPECT_EQ(client.ReadReply().body, "two");
  EXPECT_EQ(app.Counters().hangUpsBeforeAnswer, 0u);
}

TEST(ResponseWithoutConnection, CountsAsConnected) {
  EXPECT_TRUE(Response(200).ClientConnected());
}

// ---- connection limits -----------------------------------------------------------------------

class ConnectionLimitTest : public ServerTest {
 protected:
  static constexpr std::size_t kMaxConnections = 16;

  void SetUp() override { app.Route("/", {Method::Get}, Answer("ok")); }

  // Silent ones and half-sent heads, alternately, oldest first.
  std::vector<std::unique_ptr<HttpTestClient>> OpenPending(std::size_t count) {
    std::vector<std::unique_ptr<HttpTestClient>> clients;
    for (std::size_t i = 0; i < count; ++i) {
      clients.push_back(std::make_unique<HttpTestClient>(port));
      EXPECT_TRUE(clients.back()->IsConnected());
      if (i % 2 == 1) {
        EXPECT_TRUE(clients.back()->SendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
      }
    }
    return clients;
  }
};

// Full of connections that never finished a request: a new client is still answered, the oldest
// pending one makes way, and a connection that has completed a request is left alone.
TEST_F(ConnectionLimitTest, PendingConnectionsMakeWayOldestFirst) {
  app.SetConnectionLimits(kMaxConnections, kMaxConnections);
  Start();
  HttpTestClient served(port);
  ASSERT_EQ(served.Get("/").status, 200);
  auto pending = OpenPending(kMaxConnections - 1);

  HttpTestClient fresh(port);
  EXPECT_EQ(fresh.Get("/").body, "ok");
  EXPECT_TRUE(pending.front()->WaitForServerClose());
  // Counted when the server lets go of the connection, which may come after the client sees it close.
  EXPECT_TRUE(WaitUntil([this] { return app.Counters().connectionsEvicted == 1u; }));
  EXPECT_EQ(served.Get("/").body, "ok");
  for (std::size_t i = 1; i < pending.size(); ++i) EXPECT_FALSE(pending[i]->ServerClosed()) << i;
}

// When every open connection has completed a request nobody is pushed out: the new one is closed.
TEST_F(ConnectionLimitTest, NewConnectionIsClosedWhenEveryOpenOneIsInUse) {
  app.SetConnectionLimits(4, 4);
  Start();
  std::vector<std::unique_ptr<HttpTestClient>> served;
  for (int i = 0; i < 4; ++i) {
    served.push_back(std::make_unique<HttpTestClient>(port));
    ASSERT_EQ(served.back()->Get("/").status, 200);
  }

  HttpTestClient refused(port);
  EXPECT_TRUE(refused.WaitForServerClose());
  EXPECT_EQ(app.Counters().connectionsRefused, 1u);
  for (auto& client : served) EXPECT_EQ(client->Get("/").body, "ok");
}

// One address holding many half-sent heads cannot crowd out a request from that same address.
TEST_F(ConnectionLimitTest, OneAddressHoldsAtMostItsShareOfPendingConnections) {
  app.SetConnectionLimits(1000, 4);
  Start();
  auto pending = OpenPending(4);

  EXPECT_EQ(HttpTestClient::Get(port, "/").body, "ok");
  EXPECT_TRUE(pending.front()->WaitForServerClose());
  // Counted when the server lets go of the connection, which may come after the client sees it close.
  EXPECT_TRUE(WaitUntil([this] { return app.Counters().connectionsEvicted == 1u; }));
  for (std::size_t i = 1; i < pending.size(); ++i) EXPECT_FALSE(pending[i]->ServerClosed()) << i;
}

// Signed-in connections of one address count against its cap too: kept-alive ones cannot be
// stacked up without bound, and the address's own signed-in work is not pushed out for more.
TEST_F(ConnectionLimitTest, OneAddressHoldsAtMostItsCapInAll) {
  app.SetConnectionLimits(1000, 4);
  Start();
  std::vector<std::unique_ptr<HttpTestClient>> served;
  for (int i = 0; i < 4; ++i) {
    served.push_back(std::make_unique<HttpTestClient>(port));
    ASSERT_EQ(served.back()->Get("/").status, 200);
  }

  HttpTestClient beyond(port);
  EXPECT_TRUE(beyond.WaitForServerClose());
  EXPECT_EQ(app.Counters().connectionsRefused, 1u);
  for (auto& client : served) EXPECT_EQ(client->Get("/").body, "ok");
}

// An answer from the before hook (a refused sign-in) does not make the connection established:
// kept alive after it, the connection still makes way for a newcomer.
TEST_F(ConnectionLimitTest, ConnectionsRefusedByTheBeforeHookStillMakeWay) {
  app.SetConnectionLimits(4, 4);
  Start();
  HttpTestClient served(port);
  ASSERT_EQ(served.Get("/").status, 200);
  std::vector<std::unique_ptr<HttpTestClient>> refused;
  for (int i = 0; i < 3; ++i) {
    refused.push_back(std::make_unique<HttpTestClient>(port));
    ASSERT_EQ(refused.back()->Request("GET", "/", {{"X-Refuse", "1"}}).status, 403);
  }

  HttpTestClient fresh(port);
  EXPECT_EQ(fresh.Get("/").body, "ok");
  EXPECT_TRUE(refused.front()->WaitForServerClose());
  EXPECT_TRUE(WaitUntil([this] { return app.Counters().connectionsEvicted == 1u; }));
  EXPECT_EQ(app.Counters().connectionsRefused, 0u);
  EXPECT_EQ(served.Get("/").body, "ok");
}

// ---- threads, stop and bind -----------------------------------------------------------------

// With three workers, connections open at once spread over the workers that take connections:
// all three on Windows, and elsewhere the two besides the lane, which carries only their bulk.
TEST_F(ServerTest, SpreadsConnectionsOverTheWorkers) {
#ifdef _WIN32
  constexpr std::size_t kWorkersTakingConnections = 3;
#else
  constexpr std::size_t kWorkersTakingConnections = 2;
#endif
  std::mutex mutex;
  std::set<std::thread::id> threads;
  app.Route("/", {Method::Get}, [&](Request const&, std::shared_ptr<Response> response) {
    {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    response->End();
  });
  Start(4);

  // Each connection is counted on its worker as soon as it is accepted, so while they are open
  // each goes to a worker with the fewest.
  HttpTestClient a(port), b(port), c(port);
  EXPECT_EQ(a.Get("/").status, 200);
  EXPECT_EQ(b.Get("/").status, 200);
  EXPECT_EQ(c.Get("/").status, 200);

  ASSERT_TRUE(StopAndWait());
  EXPECT_EQ(threads.size(), kWorkersTakingConnections);
}

TEST_F(ServerTest, StopClosesOpenConnectionsAndEndsTheRun) {
  ReleaseFlag released;
  std::shared_ptr<Response> held;
  Request const* heldRequest = nullptr;
  std::mutex mutex;
  app.Route("/", {Method::Get}, Answer("ok"))
      .Route("/hold", {Method::Get}, [&](Request const& request, std::shared_ptr<Response> response) {
        response->SetProgressCallback([guard = released.MakeGuard()](std::uint64_t) { return true; });
        std::lock_guard lock(mutex);
        held = std::move(response);
        heldRequest = &request;
      });
  Start();

  HttpTestClient idle(port);
  EXPECT_EQ(idle.Get("/").status, 200);
  HttpTestClient holding(port);
  ASSERT_TRUE(holding.SendRequest("GET", "/hold"));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mutex);
    return held != nullptr;
  }));

  std::thread stopper([this] { app.Stop(); });
  stopper.join();
  ASSERT_TRUE(StopAndWait());
  EXPECT_TRUE(idle.WaitForServerClose());
  EXPECT_TRUE(holding.WaitForServerClose());

  // The request stays readable while its response is held; ending after the run has gone does
  // nothing, and releasing the response releases what it held.
  EXPECT_EQ(heldRequest->Path(), "/hold");
  EXPECT_FALSE(released.Released());
  held->End();
  held.reset();
  EXPECT_TRUE(released.Released());
}

TEST(ServerLifecycle, StopIsSafeBeforeRunTwiceAndFromAnotherThread) {
  Application app;
  app.SetBindAddress("127.0.0.1");
  app.Stop();
  app.Stop();
  EXPECT_FALSE(app.WaitForServerStart(1ms));

  std::future<void> run = app.RunAsync();
  ASSERT_TRUE(app.WaitForServerStart(kWaitLimit));
  EXPECT_THROW(app.Route("/", {Method::Get}, Answer("x")), std::logic_error);
  EXPECT_THROW(app.RunAsync(), std::logic_error);

  std::thread other([&] {
    app.Stop();
    app.Stop();
  });
  other.join();
  ASSERT_EQ(run.wait_for(kWaitLimit), std::future_status::ready);
  EXPECT_NO_THROW(run.get());
  app.Stop();
}

TEST(ServerLifecycle, BindFailureEndsTheRunWithTheReason) {
  Application first;
  first.SetBindAddress("127.0.0.1");
  std::future<void> firstRun = first.RunAsync();
  ASSERT_TRUE(first.WaitForServerStart(kWaitLimit));

  Application second;
  second.SetBindAddress("127.0.0.1").SetPort(first.BoundPort());
  std::future<void> secondRun = second.RunAsync();

  EXPECT_FALSE(second.WaitForServerStart(kWaitLimit));
  ASSERT_EQ(secondRun.wait_for(kWaitLimit), std::future_status::ready);
  try {
    secondRun.get();
    ADD_FAILURE() << "the second run should have failed";
  } catch (std::exception const& e) {
    EXPECT_TRUE(TestSupport::SaysThePortIsInUse(e.what())) << e.what();
  }
  first.Stop();
  EXPECT_EQ(firstRun.wait_for(kWaitLimit), std::future_status::ready);
}

TEST(ServerLifecycle, DestroyingARunningApplicationStopsIt) {
  std::future<void> run;
  {
    Application app;
    app.SetBindAddress("127.0.0.1");
    run = app.RunAsync();
    ASSERT_TRUE(app.WaitForServerStart(kWaitLimit));
  }
  EXPECT_EQ(run.wait_for(0ms), std::future_status::ready);
}

}  // namespace
}  // namespace WebAccess::Http::Tests
