// One sharing run for integration tests: a real WebServer started through the in-memory host
// on a free 127.0.0.1 port, with page assets in a temporary extension folder and the activity
// log kept in memory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/MemoryTextView.h"
#include "tests/support/FreePort.h"
#include "tests/support/LayoutBuilder.h"
#include "tests/support/TempDir.h"
#include "web/http/testing/HttpTestClient.h"
#include "web/server/WebServer.h"
#include "web/share/ItemId.h"

namespace TestSupport {

// One limit for every wait in the fixture: the default of WaitUntil and the bound of
// WaitForClientLine, 15 seconds.
inline constexpr std::chrono::milliseconds kWaitLimit{15000};

// Polls until the condition holds or the limit passes; returns whether it held.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit) {
  // The deadline is fixed once, on the steady clock, so changes to the wall clock neither stretch
  // nor cut the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is checked before the deadline, so one already true returns true even with a
  // zero limit.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A 1 ms pause between checks keeps the poll from spinning a core.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Reads in binary mode, so the bytes come back unchanged; a file that cannot be opened gives an
// empty string.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string IdOf(LayoutBuilder::Row* row) {
  return U8(WebAccess::ItemIdToText(LayoutBuilder::PayloadOf(row).id));
}
inline std::string IdOf(const Platform::Guid& id) {
  return U8(WebAccess::ItemIdToText(id));
}

inline constexpr std::string_view kTestPageTemplate =
    "<html><body><!-- PLACEHOLDER - CONTENT --><footer>%%PAGE_FOOTER%%</footer></body></html>";
inline constexpr std::string_view kTestUploaderScript = "class Uploader { render() {} }";
inline constexpr std::string_view kTestListingScript = "(() => {})();";

class SharingFixture : public ::testing::Test {
 protected:
  // The assets are written before any server exists, and every shared row is meant to hang under
  // root, whose parent is null.
  SharingFixture() {
    assets = temp.MakeFolder("extension");
    temp.WriteFile("extension/html_templates/page.html", std::string(kTestPageTemplate));
    temp.WriteFile("extension/static/uploader.js", std::string(kTestUploaderScript));
    temp.WriteFile("extension/static/listing.js", std::string(kTestListingScript));
    root = layout.AddVirtual(nullptr, u"[Root]");
  }
  // The body runs before any member is destroyed; members then go in reverse declaration order, so
  // server goes before log, layout and the temporary folder.
  ~SharingFixture() override { server.Detach(); }

  // StartSharing calls this again on each retry, with the new port.
  void InitServer(int serverPort) {
    server.Init(&layout.view, &layout.cache, &log, serverPort, u"7.1");
    server.extensionFolder = U16(assets);
  }

  // Starts sharing; a port taken between the probe and the start is retried with another.
  void StartSharing(const std::string& password = {}) {
    // The port is probed and then bound, so another process can take it in between; five tries
    // each draw a fresh port.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port = FindFreePort();
      // On a zero port, ASSERT leaves only StartSharing, with the test already marked failed.
      ASSERT_NE(port, 0);
      InitServer(port);
      server.password = password;
      if (server.Start()) return;
    }
    // Reached only after five failed starts; lastError is that of the last try.
    FAIL() << "sharing did not start: " << server.lastError;
  }

  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }

  WebAccess::Http::Testing::HttpReply Get(const std::string& target,
                                          std::vector<WebAccess::Http::HeaderField> headers = {}) const {
    return WebAccess::Http::Testing::HttpTestClient::Get(port, target, std::move(headers));
  }

  // Activity lines written for the test client, without the "[127.0.0.1] " prefix.
  std::vector<std::string> ClientLines() const {
    static constexpr std::string_view kPrefix = "[127.0.0.1] ";
    std::vector<std::string> lines;
    for (const std::u16string& line : log.Lines()) {
      const std::string text = U8(line);
      if (text.starts_with(kPrefix)) lines.push_back(text.substr(kPrefix.size()));
    }
    return lines;
  }

  bool WaitForClientLine(const std::string& expected) const {
    const std::string full = "[127.0.0.1] " + expected;
    // Matches the whole line, prefix included, and waits up to kWaitLimit for it.
    return log.WaitForLine([&](const std::u16string& line) { return U8(line) == full; }, kWaitLimit);
  }

  // server holds pointers into layout and log, which are declared before it and therefore outlive
  // it.
  TempDir temp;
  std::filesystem::path assets;
  LayoutBuilder layout;
  LayoutBuilder::Row* root = nullptr;
  QMHost::MemoryTextView log;
  WebAccess::WebServer server;
  // Stays 0 until StartSharing has found a port.
  std::uint16_t port = 0;
};

}  // namespace TestSupport
