// Shared pieces of the HTTP layer tests: a server on 127.0.0.1 with a free port, a middleware
// that records its calls, a flag raised when a callback is released, and waiting by condition.
#pragma once

#include "web/http/Application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace WebAccess::Http::Tests {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kWaitLimit{15000};
// How long a fixture waits for its server to stop before giving up on the whole program.
inline constexpr std::chrono::milliseconds kStopLimit{120000};

// Polls until the condition holds or the limit passes; returns whether it held.
inline bool WaitUntil(std::function<bool()> const& condition, std::chrono::milliseconds limit = kWaitLimit) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Before hook: ends with 403 "refused" when the request carries "X-Refuse". After hook: sets
// "X-After". Counts both.
class RecordingMiddleware : public Middleware {
 public:
  void Before(Request const& request, Response& response) override {
    ++beforeCalls;
    if (request.HasHeader("X-Refuse")) {
      response.SetStatus(403);
      response.SetBody("refused");
      response.End();
    }
  }

  void After(Request const&, Response& response) override {
    ++afterCalls;
    response.SetHeader("X-After", "yes");
  }

  std::atomic<int> beforeCalls{0};
  std::atomic<int> afterCalls{0};
};

// Raised when the last copy of whatever holds the guard goes away.
class ReleaseFlag {
 public:
  struct Guard {
    explicit Guard(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    ~Guard() { flag_->store(true); }
    std::shared_ptr<std::atomic<bool>> flag_;
  };

  std::shared_ptr<Guard> MakeGuard() { return std::make_shared<Guard>(flag_); }
  bool Released() const { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

// A server on 127.0.0.1 with a free port; routes are added to app before Start().
class ServerTest : public ::testing::Test {
 protected:
  ServerTest() {
    app.SetBindAddress("127.0.0.1");
    app.SetMiddleware(middleware);
  }

  // Before the derived fixture's members go: its callbacks may still run while the server stops,
  // so the run must have ended before TearDown returns. On a loaded machine a stop can outlast
  // kWaitLimit (a WebSocket peer that reads nothing holds its close for 5 s); going on then would
  // let the server's threads write into a destroyed fixture, so only a run that never ends is a
  // failure, and the process stops there rather than corrupt what the next tests use.
  void TearDown() override {
    if (!run.valid()) return;
    app.Stop();
    if (run.wait_for(kStopLimit) != std::future_status::ready) {
      ADD_FAILURE() << "the server did not stop within " << kStopLimit.count() << " ms";
      std::abort();
    }
  }

  void Start(unsigned concurrency = 4) {
    app.SetConcurrency(concurrency);
    run = app.RunAsync();
    ASSERT_TRUE(app.WaitForServerStart(kWaitLimit));
    port = app.BoundPort();
    ASSERT_NE(port, 0);
  }

  // Stops and waits for the run to end; false when it did not end in time.
  bool StopAndWait() {
    app.Stop();
    if (run.wait_for(kWaitLimit) != std::future_status::ready) return false;
    run.get();
    return true;
  }

  std::shared_ptr<RecordingMiddleware> middleware = std::make_shared<RecordingMiddleware>();
  Application app;
  std::future<void> run;
  std::uint16_t port = 0;
};

// Deterministic bytes, so a body can be checked against what the reader produced.
inline char PatternByte(std::uint64_t offset) {
  return static_cast<char>((offset * 31 + 7) % 251);
}

inline std::string PatternBytes(std::uint64_t count) {
  std::string bytes(count, '\0');
  for (std::uint64_t i = 0; i < count; ++i) bytes[i] = PatternByte(i);
  return bytes;
}

// A reader producing PatternBytes endlessly, in order.
inline StreamReader PatternReader() {
  auto offset = std::make_shared<std::uint64_t>(0);
  return [offset](char* buffer, std::size_t capacity) {
    for (std::size_t i = 0; i < capacity; ++i) buffer[i] = PatternByte((*offset)++);
    return capacity;
  };
}

}  // namespace WebAccess::Http::Tests
