/*
 * Runs WebSocket routes on a local server and checks, through test clients, how an upgrade passes
 * the middleware hooks and the accept callback, echoing, close codes and close callbacks, ordered
 * sends from many threads, back-pressure when replies pile up, idle timeouts, and messages a
 * handler keeps past its callback under a memory budget. Each fixture builds its WebSocketRule in
 * SetUp and only then calls Start, since routes must be added before the server runs. The
 * callbacks run on server threads and record into members guarded by one mutex, which is why the
 * tests poll those records with WaitUntil instead of reading them once.
 */
#include "TestSupport.h"

#include "web/http/testing/HttpTestClient.h"
#include "web/http/testing/WebSocketTestClient.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace WebAccess::Http::Tests {
namespace {

using Testing::WebSocketTestClient;

// One onClose call. The connection pointer is only compared with an opened handle's get(), and the
// reason is copied because the string_view handed to the callback need not outlive it.
struct CloseEvent {
  WebSocketConnection const* connection;
  std::string reason;
  std::uint16_t code;
};

// Records what the rule's callbacks saw; echoes text as "echo:" + text and binary as its size.
class WebSocketTest : public ServerTest {
 protected:
  // The 1024-byte limit is what the payload test relies on: 1024 bytes pass, 1025 close the
  // connection. idleTimeout is read here, so a derived fixture must set it in its constructor, as
  // WebSocketIdleTest does.
  void SetUp() override {
    WebSocketRule rule;
    rule.maxMessageBytes = 1024;
    rule.idleTimeout = idleTimeout;
    // Runs only after the before hook let the request through. Leaving refusal empty lets the
    // upgrade go on; emplacing an ended Response sends that answer instead, and the connection is
    // then closed.
    rule.onAccept = [this](Request const& request, std::optional<Response>& refusal) {
      ++accepts;
      if (request.HasHeader("X-Deny")) {
        refusal.emplace(401);
        refusal->SetHeader("WWW-Authenticate", "Basic realm=\"test\"");
        refusal->AppendBody("A sharing password is required.");
        refusal->End();
      }
    };
    // Kept handles let tests send or close from outside any callback, and still use the handle
    // after the server has stopped.
    rule.onOpen = [this](WebSocketHandle const& connection) {
      std::lock_guard lock(mutex);
      opened.push_back(connection);
    };
    rule.onClose = [this](WebSocketHandle const& connection, std::string_view reason, std::uint16_t code) {
      std::lock_guard lock(mutex);
      closes.push_back(CloseEvent{connection.get(), std::string(reason), code});
    };
    // Text starting with "big:" is echoed with 64 KiB of padding so that replies fill the socket
    // buffers. Other text gets "echo:" in front, and binary gets only its size, so 1000 zero bytes
    // answer "1000".
    rule.onMessage = [this](WebSocketHandle const& connection, std::string_view data, bool isBinary) {
      ++messages;
      if (data.starts_with("big:")) return connection->SendText(std::string(data) + std::string(kBigReplyBytes, '.'));
      connection->SendText(isBinary ? std::to_string(data.size()) : "echo:" + std::string(data));
    };
    // The route at "/" is plain; "/ws" has only the WebSocket rule, which answers a plain GET with
    // 400 and other methods with 405.
    app.Route("/", {Method::Get}, [](Request const&, std::shared_ptr<Response> response) { response->End(); });
    app.WebSocketRoute("/ws", std::move(rule));
    Start();
  }

  std::size_t OpenedCount() {
    std::lock_guard lock(mutex);
    return opened.size();
  }

  std::vector<CloseEvent> Closes() {
    std::lock_guard lock(mutex);
    return closes;
  }

  // Returns nullptr when nothing has opened yet, so callers can assert on it before dereferencing.
  WebSocketHandle FirstOpened() {
    std::lock_guard lock(mutex);
    return opened.empty() ? nullptr : opened.front();
  }

  // Large enough that the socket buffers on the way fill after a few hundred replies.
  static constexpr std::size_t kBigReplyBytes = 64 * 1024;

  std::chrono::milliseconds idleTimeout = kDefaultWebSocketIdleTimeout;
  std::atomic<int> accepts{0};
  std::atomic<int> messages{0};
  std::mutex mutex;
  std::vector<WebSocketHandle> opened;
  std::vector<CloseEvent> closes;
};

TEST_F(WebSocketTest, OpensEchoesAndReportsTheClientsClose) {
  WebSocketTestClient client;
  auto const upgrade = client.Connect(port, "/ws");
  ASSERT_TRUE(upgrade.upgraded) << upgrade.error;
  EXPECT_EQ(upgrade.status, 101);

  ASSERT_TRUE(client.SendText("hello"));
  EXPECT_EQ(client.ReadText(), "echo:hello");
  ASSERT_TRUE(client.SendBinary(std::string(1000, '\0')));
  EXPECT_EQ(client.ReadText(), "1000");
  EXPECT_TRUE(client.Ping());
  EXPECT_TRUE(client.Close(4000));

  // onClose runs on a server thread after the client's close frame arrives, so the test waits for
  // it before checking the handle and the code.
  ASSERT_TRUE(WaitUntil([this] { return !Closes().empty(); }));
  auto const handle = FirstOpened();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->RemoteAddress(), "127.0.0.1");
  auto const closeEvents = Closes();
  ASSERT_EQ(closeEvents.size(), 1u);
  EXPECT_EQ(closeEvents[0].connection, handle.get());
  EXPECT_EQ(closeEvents[0].code, 4000);
  // The upgrade request goes through the before hook once, like any request.
  EXPECT_EQ(middleware->beforeCalls, 1);
}

TEST_F(WebSocketTest, BeforeHookRefusesTheUpgradeLikeAnyRequest) {
  WebSocketTestClient client;
  auto const upgrade = client.Connect(port, "/ws", {{"X-Refuse", "1"}});

  // The before hook ends the response, so the accept callback never runs and nothing opens, yet
  // the after hook still adds X-After.
  EXPECT_FALSE(upgrade.upgraded);
  EXPECT_EQ(upgrade.status, 403);
  EXPECT_EQ(upgrade.body, "refused");
  EXPECT_EQ(upgrade.headers.Get("X-After"), "yes");
  EXPECT_EQ(accepts, 0);
  EXPECT_EQ(OpenedCount(), 0u);
}

TEST_F(WebSocketTest, AcceptCallbackRefusalIsWrittenThroughTheAfterHookThenClosed) {
  Testing::HttpTestClient raw(port);
  // A complete, valid handshake that carries X-Deny, so that onAccept is the one that refuses it.
  ASSERT_TRUE(
      raw.SendRaw("GET /ws HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                  "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "X-Deny: 1\r\n\r\n"));
  auto const reply = raw.ReadReply();

  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.body, "A sharing password is required.");
  EXPECT_EQ(reply.Header("WWW-Authenticate"), "Basic realm=\"test\"");
  EXPECT_EQ(reply.Header("X-After"), "yes");
  // A refused upgrade ends the connection: the reply says close, the server shuts the socket, and
  // neither onOpen nor onClose runs.
  EXPECT_EQ(reply.Header("Connection"), "close");
  EXPECT_TRUE(raw.WaitForServerClose());
  EXPECT_EQ(accepts, 1);
  EXPECT_EQ(OpenedCount(), 0u);
  EXPECT_TRUE(Closes().empty());
}

// The handshake answers, accepted or refused by the WebSocket layer itself, go through the after
// hook like every answer and say nothing about what the server is built with.
TEST_F(WebSocketTest, HandshakeAnswersCarryTheAfterHooksHeadersAndNoServerName) {
  struct Case {
    char const* version;
    int status;
  };
  // Version 13 is accepted with 101 and version 8 is refused with 426; both answers must still
  // carry X-After and no Server header.
  for (Case const c : {Case{"13", 101}, Case{"8", 426}}) {
    Testing::HttpTestClient raw(port);
    ASSERT_TRUE(raw.SendRaw(std::string("GET /ws HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: ") +
                            c.version + "\r\n\r\n"));
    auto const reply = raw.ReadReplyHead();

    EXPECT_EQ(reply.status, c.status) << reply.error;
    EXPECT_FALSE(reply.HasHeader("Server")) << reply.Header("Server");
    EXPECT_EQ(reply.Header("X-After"), "yes") << c.status;
  }
}

// A GET to "/ws" without upgrade headers gets 400 and an empty body; a POST gets 405 with Allow
// naming only GET.
TEST_F(WebSocketTest, PlainRequestForTheWebSocketPathIsBadRequest) {
  auto const reply = Testing::HttpTestClient::Get(port, "/ws");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "");
  auto const post = Testing::HttpTestClient::Fetch(port, "POST", "/ws");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.Header("Allow"), "GET");
}

TEST_F(WebSocketTest, MessageOverThePayloadLimitClosesWith1009) {
  WebSocketTestClient client;
  ASSERT_TRUE(client.Connect(port, "/ws").upgraded);
  // Exactly maxMessageBytes is still accepted and echoed as its size.
  ASSERT_TRUE(client.SendBinary(std::string(1024, 'x')));
  EXPECT_EQ(client.ReadText(), "1024");

  // One byte over the limit makes the server close with 1009, and onClose sees the same code.
  client.SendBinary(std::string(1025, 'x'));
  EXPECT_EQ(client.ReadClose(), 1009);

  ASSERT_TRUE(WaitUntil([this] { return !Closes().empty(); }));
  auto const closeEvents = Closes();
  ASSERT_EQ(closeEvents.size(), 1u);
  EXPECT_EQ(closeEvents[0].code, 1009);
}

TEST_F(WebSocketTest, SendTextFromManyThreadsKeepsEachThreadsOrder) {
  WebSocketTestClient client;
  ASSERT_TRUE(client.Connect(port, "/ws").upgraded);
  ASSERT_TRUE(WaitUntil([this] { return OpenedCount() == 1; }));
  auto const handle = FirstOpened();

  // Four threads each send 250 messages through one handle at the same time. Their messages may
  // interleave, but each thread's indices must arrive as 0, 1, 2 and so on, which next[thread]
  // tracks.
  constexpr int kThreads = 4;
  constexpr int kMessages = 250;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([handle, t] {
      for (int i = 0; i < kMessages; ++i) handle->SendText(std::to_string(t) + ":" + std::to_string(i));
    });
  }
  for (auto& sender : senders) sender.join();

  std::map<int, int> next;
  for (int received = 0; received < kThreads * kMessages; ++received) {
    auto const text = client.ReadText();
    ASSERT_TRUE(text.has_value()) << "after " << received << " messages";
    int const thread = std::stoi(text->substr(0, text->find(':')));
    int const index = std::stoi(text->substr(text->find(':') + 1));
    EXPECT_EQ(index, next[thread]) << *text;
    next[thread] = index + 1;
  }
}

// A client that sends without reading the replies: once kMaxUnsentReplies wait, the server stops
// reading its messages; when the client reads, everything arrives, in order.
TEST_F(WebSocketTest, ClientThatDoesNotReadRepliesIsNotReadFromUntilTheyDrain) {
  WebSocketTestClient client;
  ASSERT_TRUE(client.Connect(port, "/ws").upgraded);
  constexpr int kMessages = 1000;
  for (int i = 0; i < kMessages; ++i) ASSERT_TRUE(client.SendText("big:" + std::to_string(i) + ":"));

  // Each reply is 64 KiB and the client reads none, so the backlog reaches kMaxUnsentReplies and
  // the server stops reading. At that point fewer than all 1000 messages have been handled.
  ASSERT_TRUE(WaitUntil([this] { return app.Counters().largestReplyBacklog >= kMaxUnsentReplies; }));
  EXPECT_LT(messages, kMessages);

  // Once the client reads, the server resumes. Every reply arrives in send order with its full
  // padding, and the backlog peak must equal the limit, never more.
  for (int i = 0; i < kMessages; ++i) {
    auto const reply = client.ReadText();
    ASSERT_TRUE(reply.has_value()) << "after " << i << " replies";
    std::string const prefix = "big:" + std::to_string(i) + ":";
    ASSERT_EQ(reply->substr(0, prefix.size()), prefix);
    EXPECT_EQ(reply->size(), prefix.size() + kBigReplyBytes);
  }
  EXPECT_EQ(messages, kMessages);
  EXPECT_EQ(app.Counters().largestReplyBacklog, kMaxUnsentReplies);
}

TEST_F(WebSocketTest, ServerSideCloseRunsTheCloseCallbackOnce) {
  WebSocketTestClient client;
  ASSERT_TRUE(client.Connect(port, "/ws").upgraded);
  ASSERT_TRUE(WaitUntil([this] { return OpenedCount() == 1; }));
  // The second Close is ignored: the client gets the text sent before it and then 1001, and
  // onClose runs once with 1001.
  FirstOpened()->SendText("bye");
  FirstOpened()->Close(1001);
  FirstOpened()->Close(1000);

  EXPECT_EQ(client.ReadText(), "bye");
  EXPECT_EQ(client.ReadClose(), 1001);
  ASSERT_TRUE(WaitUntil([this] { return !Closes().empty(); }));
  EXPECT_EQ(Closes().size(), 1u);
  EXPECT_EQ(Closes()[0].code, 1001);
}

TEST_F(WebSocketTest, DroppedClientConnectionRunsTheCloseCallback) {
  {
    WebSocketTestClient client;
    ASSERT_TRUE(client.Connect(port, "/ws").upgraded);
    ASSERT_TRUE(WaitUntil([this] { return OpenedCount() == 1; }));
  }
  ASSERT_TRUE(WaitUntil([this] { return !Closes().empty(); }));
  EXPECT_EQ(Closes().size(), 1u);
  EXPECT_EQ(Closes()[0].code, kCloseAbnormal);
}

TEST_F(WebSocketTest, StopClosesWebSocketsWith1000AndHandlesOutliveTheServer) {
  WebSocketTestClient first;
  WebSocketTestClient second;
  ASSERT_TRUE(first.Connect(port, "/ws").upgraded);
  ASSERT_TRUE(second.Connect(port, "/ws").upgraded);
  Testing::HttpTestClient http(port);
  ASSERT_TRUE(WaitUntil([this] { return OpenedCount() == 2; }));

  // Stop runs on its own thread while the test reads the 1000 close frame from each client. The
  // plain HTTP connection is closed as well.
  std::thread stopper([this] { app.Stop(); });
  EXPECT_EQ(first.ReadClose(), 1000);
  EXPECT_EQ(second.ReadClose(), 1000);
  stopper.join();
  ASSERT_TRUE(StopAndWait());
  EXPECT_TRUE(http.WaitForServerClose());

  auto const closeEvents = Closes();
  ASSERT_EQ(closeEvents.size(), 2u);
  EXPECT_EQ(closeEvents[0].code, 1000);
  EXPECT_EQ(closeEvents[1].code, 1000);
  // The handle outlives the server; these calls have no one to reach and assert nothing.
  FirstOpened()->SendText("nobody listens");
  FirstOpened()->Close();
}

class WebSocketIdleTest : public WebSocketTest {
 protected:
  // Set in the constructor so that WebSocketTest::SetUp puts 300 ms into the rule.
  WebSocketIdleTest() { idleTimeout = 300ms; }
};

// Messages (here in 4 KiB fragments, each read on its own) keep a connection open for longer
// than the idle limit in all; only silence ends it.
TEST_F(WebSocketIdleTest, SilenceClosesTheConnectionButSteadyMessagesKeepItOpen) {
  WebSocketTestClient client;
  ASSERT_TRUE(client.Connect(port, "/ws").upgraded);
  // Eight round trips 100 ms apart take about 800 ms, well over the 300 ms limit, yet the
  // connection stays open because each message resets the idle time.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(client.SendBinary(std::string(1000, 'x')));
    EXPECT_EQ(client.ReadText(), "1000") << "message " << i;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(Closes().empty());

  // After 300 ms of silence the server drops the connection; the 5 s wait only bounds the read.
  EXPECT_EQ(client.ReadClose(5s), kCloseAbnormal);
  ASSERT_TRUE(WaitUntil([this] { return !Closes().empty(); }));
  EXPECT_EQ(Closes().size(), 1u);
  EXPECT_EQ(Closes()[0].code, kCloseAbnormal);
  EXPECT_EQ(Closes()[0].reason, "The socket was closed due to a timeout");
}

// A handler that keeps every message to handle it elsewhere, and releases them when told.
class WebSocketKeepTest : public ServerTest {
 protected:
  void SetUp() override {
    WebSocketRule rule;
    // maxMessageBytes is read here, so WebSocketMemoryTest changes it before calling this SetUp.
    rule.maxMessageBytes = maxMessageBytes;
    rule.onOpen = [this](WebSocketHandle const& connection) {
      std::lock_guard lock(mutex);
      opened = connection;
    };
    rule.onMessage = [this](WebSocketHandle const& connection, std::string_view, bool) {
      // KeepMessage is called inside onMessage; the final check of the keep test shows it returns
      // null anywhere else.
      std::shared_ptr<KeptMessage const> message = connection->KeepMessage();
      std::lock_guard lock(mutex);
      kept.push_back(std::move(message));
    };
    app.WebSocketRoute("/ws", std::move(rule));
    Start();
  }

  std::size_t KeptCount() {
    std::lock_guard lock(mutex);
    return kept.size();
  }
  std::string KeptData(std::size_t index) {
    std::lock_guard lock(mutex);
    // A released slot holds a moved-out null pointer and reads "(null)", unlike any message data.
    return kept.at(index) ? std::string(kept.at(index)->Data()) : "(null)";
  }
  // Lets go of one message on a thread of its own, as a handler's worker would.
  void Release(std::size_t index) {
    std::shared_ptr<KeptMessage const> message;
    {
      std::lock_guard lock(mutex);
      // Moving the message out leaves a null slot, so the indexes of the other messages stay the
      // same.
      message = std::move(kept.at(index));
    }
    // The last reference is dropped on another thread, outside the mutex, while the test thread
    // waits for it.
    std::thread([message = std::move(message)]() mutable { message.reset(); }).join();
  }

  std::uint64_t maxMessageBytes = kDefaultMaxMessageBytes;
  std::mutex mutex;
  WebSocketHandle opened;
  std::vector<std::shared_ptr<KeptMessage const>> kept;
};

TEST_F(WebSocketKeepTest, KeptMessagesStayIntactAndHoldBackFurtherReadsUntilReleased) {
  WebSocketTestClient client;
  ASSERT_TRUE(client.Connect(port, "/ws").upgraded);
  for (std::string const text : {"first", "second", "third"}) ASSERT_TRUE(client.SendBinary(text));

  // Reading stops once kMaxKeptMessages are held; the 200 ms pause checks that no further message
  // gets in meanwhile.
  ASSERT_TRUE(WaitUntil([this] { return KeptCount() == kMaxKeptMessages; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(KeptCount(), kMaxKeptMessages) << "read on while the handler held the limit";
  EXPECT_EQ(KeptData(0), "first");
  EXPECT_EQ(KeptData(1), "second");

  Release(0);
  // Releasing one message frees a place, so the held-back third message is read. Slot 0 is now
  // null, and the others keep their data.
  ASSERT_TRUE(WaitUntil([this] { return KeptCount() == 3; }));
  EXPECT_EQ(KeptData(1), "second");
  EXPECT_EQ(KeptData(2), "third");

  WebSocketHandle const connection = [this] {
    std::lock_guard lock(mutex);
    return opened;
  }();
  // Outside onMessage, KeepMessage returns null.
  EXPECT_EQ(connection->KeepMessage(), nullptr) << "kept outside the message callback";
}

// The same handler under a message memory budget of two messages and a little: a third message
// has to wait for room until a kept one is released.
class WebSocketMemoryTest : public WebSocketKeepTest {
 protected:
  static constexpr std::size_t kMessageBytes = 64 * 1024;
  // 2 × 65536 + 16384 = 147456 bytes: two 64 KiB messages fit, but a third would bring the total
  // to 212992 and does not.
  static constexpr std::size_t kBudgetBytes = 2 * kMessageBytes + 16 * 1024;

  void SetUp() override {
    // Set before the base SetUp, because that SetUp calls Start.
    app.SetMessageMemoryLimits(kBudgetBytes, kBudgetBytes);
    maxMessageBytes = kMessageBytes;
    WebSocketKeepTest::SetUp();
  }

  static std::string Message(char fill) { return std::string(kMessageBytes, fill); }
};

TEST_F(WebSocketMemoryTest, AMessageBeyondTheBudgetWaitsUnreadUntilRoomIsGivenBack) {
  WebSocketTestClient holder;
  WebSocketTestClient waiter;
  holder.SendWholeFrames();
  waiter.SendWholeFrames();
  ASSERT_TRUE(holder.Connect(port, "/ws").upgraded);
  ASSERT_TRUE(waiter.Connect(port, "/ws").upgraded);
  ASSERT_TRUE(holder.SendBinary(Message('a')));
  ASSERT_TRUE(holder.SendBinary(Message('b')));
  ASSERT_TRUE(WaitUntil([this] { return KeptCount() == 2; }));

  // The waiter's message finds no room in the budget: it stays unread, counts in
  // readsWaitingForMemory, and two messages stay kept.
  ASSERT_TRUE(waiter.SendBinary(Message('c')));
  ASSERT_TRUE(WaitUntil([this] { return app.Counters().readsWaitingForMemory > 0; }));
  EXPECT_EQ(KeptCount(), 2u) << "read a message the budget had no room for";

  // Releasing 'a' gives back 64 KiB, enough for 'c', and the buffered peak must still stay within
  // the budget.
  Release(0);
  ASSERT_TRUE(WaitUntil([this] { return KeptCount() == 3; }));
  EXPECT_EQ(KeptData(2), Message('c'));
  EXPECT_EQ(KeptData(1), Message('b'));
  EXPECT_LE(app.Counters().largestBufferedMessageBytes, kBudgetBytes);
}

// Fragments of unknown total length take room for as much as the rule lets the message grow,
// so a message once under way never waits; a fragmented message still arrives whole.
TEST_F(WebSocketMemoryTest, FragmentedMessagesArriveWholeWithinTheBudget) {
  WebSocketTestClient client;
  ASSERT_TRUE(client.Connect(port, "/ws").upgraded);
  // This client sends in fragments. Each fragment reserves up to maxMessageBytes, 64 KiB here,
  // which fits within the 144 KiB budget, so the message arrives whole.
  ASSERT_TRUE(client.SendBinary(Message('f')));
  ASSERT_TRUE(WaitUntil([this] { return KeptCount() == 1; }));
  EXPECT_EQ(KeptData(0), Message('f'));
  EXPECT_LE(app.Counters().largestBufferedMessageBytes, kBudgetBytes);
}

}  // namespace
}  // namespace WebAccess::Http::Tests
