// A real WebServer started through the in-memory host on a free port, sharing one writable
// and one read-only real folder, and a WebSocket client that speaks the upload protocol.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/MemoryTextView.h"
#include "tests/support/LayoutBuilder.h"
#include "tests/support/Sharing.h"
#include "tests/support/TempDir.h"
#include "web/http/testing/WebSocketTestClient.h"
#include "web/server/WebServer.h"
#include "web/share/ItemId.h"

namespace UploadTests {

using namespace std::chrono_literals;
using TestSupport::FindFreePort;
using TestSupport::kWaitLimit;
using TestSupport::ReadFile;
using TestSupport::U8;
using TestSupport::WaitUntil;

inline constexpr std::string_view kUploadTempPrefix = ".qm-upload-";
inline constexpr std::string_view kClientPrefix = "[127.0.0.1] ";

// The metadata message, with each value given as raw JSON so tests can send any type.
inline std::string Metadata(const std::string& fileNameJson, const std::string& parentIdJson,
                            const std::string& sizeJson) {
  return "{\"filename\":" + fileNameJson + ",\"parentId\":" + parentIdJson + ",\"size\":" + sizeJson + "}";
}

inline std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

inline const std::string kComplete = R"({"action":"complete"})";

// Speaks the upload protocol over a real WebSocket; every wait has a deadline.
class UploadClient {
 public:
  WebAccess::Http::Testing::WebSocketUpgrade Connect(std::uint16_t port,
                                                     std::vector<WebAccess::Http::HeaderField> headers = {}) {
    return socket.Connect(port, "/ws", std::move(headers));
  }

  // The reply to one message, or "(no reply)".
  std::string Text(std::string_view text) {
    if (!socket.SendText(text)) return "(send failed)";
    return NextReply();
  }
  std::string Binary(std::string_view data) {
    if (!socket.SendBinary(data)) return "(send failed)";
    return NextReply();
  }
  std::string NextReply() { return socket.ReadText().value_or("(no reply)"); }

  WebAccess::Http::Testing::WebSocketTestClient socket;
};

// One sharing run with a writable folder, a read-only folder and the activity log in memory.
class UploadServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared = temp.MakeFolder("shared");
    readOnly = temp.MakeFolder("readonly");
    temp.WriteFile("shared/existing.txt", "keep me");
    assets = temp.MakeFolder("extension");
    temp.WriteFile("extension/html_templates/page.html", "<html><!-- PLACEHOLDER - CONTENT --></html>");
    temp.WriteFile("extension/static/uploader.js", "class Uploader {}");

    sharedRow = layout.AddTarget(nullptr, shared, WebAccess::Access::Read | WebAccess::Access::Write);
    readOnlyRow = layout.AddTarget(nullptr, readOnly, WebAccess::Access::Read);
    sharedId = U8(WebAccess::ItemIdToText(TestSupport::LayoutBuilder::PayloadOf(sharedRow).id));
    readOnlyId = U8(WebAccess::ItemIdToText(TestSupport::LayoutBuilder::PayloadOf(readOnlyRow).id));
  }

  // Starts sharing; a port taken between the probe and the start is retried with another.
  void StartSharing(const std::string& password = {}) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port = FindFreePort();
      ASSERT_NE(port, 0);
      server.Init(&layout.view, &layout.cache, &log, port, u"1.0");
      server.extensionFolder = TestSupport::U16(assets);
      server.password = password;
      if (server.Start()) return;
    }
    FAIL() << "sharing did not start: " << server.lastError;
  }

  void TearDown() override { server.Detach(); }

  // Activity lines written for the test client, without the client prefix.
  std::vector<std::string> ClientLines() const {
    std::vector<std::string> lines;
    for (const std::u16string& line : log.Lines()) {
      const std::string text = U8(line);
      if (text.rfind(kClientPrefix, 0) == 0) lines.push_back(text.substr(kClientPrefix.size()));
    }
    return lines;
  }

  bool WaitForClientLine(const std::string& expected) const {
    const std::string full = std::string(kClientPrefix) + expected;
    return log.WaitForLine([&](const std::u16string& line) { return U8(line) == full; }, kWaitLimit);
  }

  // Temporary upload files left in the writable folder.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(shared)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(kUploadTempPrefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  std::vector<WebAccess::ActiveTransfer> Transfers() { return server.GetServices().transfers->Snapshot(); }

  std::string MetadataFor(const std::string& fileName, std::uint64_t size) {
    return Metadata(Quoted(fileName), Quoted(sharedId), std::to_string(size));
  }

  TestSupport::TempDir temp;
  std::filesystem::path shared;
  std::filesystem::path readOnly;
  std::filesystem::path assets;
  TestSupport::LayoutBuilder layout;
  TestSupport::LayoutBuilder::Row* sharedRow = nullptr;
  TestSupport::LayoutBuilder::Row* readOnlyRow = nullptr;
  std::string sharedId;
  std::string readOnlyId;
  QMHost::MemoryTextView log;
  WebAccess::WebServer server;
  std::uint16_t port = 0;
};

}  // namespace UploadTests
