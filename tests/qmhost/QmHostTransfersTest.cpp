// qmhost serving a browser's whole visit over real HTTP and WebSocket on 127.0.0.1: signing
// in, folder pages, a download, a text preview, an upload, and a transfer cancelled from the
// host's command line. The same program drives the Windows build's qmhost.exe under Wine (see
// HostProgram.h), so both hosts are held to one set of expectations.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/extension/FolderPageLinks.h"
#include "tests/qmhost/ChildProcess.h"
#include "tests/qmhost/HostProgram.h"
#include "tests/support/FreePort.h"
#include "tests/support/TempDir.h"
#include "web/http/testing/HttpTestClient.h"
#include "web/http/testing/WebSocketTestClient.h"

namespace {

using TestSupport::ChildProcess;
using TestSupport::LinkTo;
using WebAccess::Http::Testing::HttpReply;
using WebAccess::Http::Testing::HttpTestClient;
using WebAccess::Http::Testing::WebSocketTestClient;

// The same generous limit as in the program tests, for a start under the sanitizer or under Wine.
constexpr std::chrono::milliseconds kLimit{60000};
constexpr const char* kCredential = "Basic c2hhcmU6czNjcmV0";  // share:s3cret

// Larger than every socket buffer between the server and a client that stops reading.
constexpr std::uintmax_t kStalledDownloadBytes = 64ull * 1024 * 1024;

// SetUp starts one password-protected host sharing three files. TearDown stops it and requires
// exit status 0, so every test also checks a clean shutdown after its transfers.
class QmHostTransfersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.WriteFile("shared/notes.txt", "plain notes\n");
    temp.WriteFile("shared/data.bin", std::string(100000, 'd'));
    const auto big = temp.WriteFile("shared/big.bin", "");
    std::filesystem::resize_file(big, kStalledDownloadBytes);
    const auto password = temp.WriteFile("password.txt", "s3cret\n");
    // Up to five tries, stopping as soon as a host has started; each try uses a new free port.
    for (int attempt = 0; attempt < 5 && !qmhost; ++attempt) {
      port = TestSupport::FindFreePort();
      std::vector<std::string> command = TestSupport::HostCommand();
      const std::vector<std::string> arguments{"--port", std::to_string(port), "--password-file",
                                               TestSupport::HostPath(password), TestSupport::HostPath(temp / "shared")};
      command.insert(command.end(), arguments.begin(), arguments.end());
      auto started = std::make_unique<ChildProcess>(command);
      const std::string loopback = "http://127.0.0.1:" + std::to_string(port) + "/";
      // Waits for the exact loopback address line, which qmhost prints once it is serving.
      if (started->WaitForOutputLine([&](const std::string& line) { return line == loopback; }, kLimit)) {
        qmhost = std::move(started);
      } else {
        // Waits for the exit first so that AllOutput holds everything the host wrote before it is
        // searched for the port-in-use message.
        started->WaitForExit(kLimit);
        if (!TestSupport::SaysThePortIsInUse(started->AllOutput())) FAIL() << started->AllOutput();
      }
    }
    // Also reached when all five tries met a taken port.
    ASSERT_TRUE(qmhost) << "no free port could be used";
  }

  void TearDown() override {
    // Nothing to stop when SetUp failed before a host started.
    if (!qmhost) return;
    TestSupport::StopHost(*qmhost);
    EXPECT_EQ(qmhost->WaitForExit(kLimit), 0) << qmhost->AllOutput();
  }

  HttpReply Get(const std::string& target) const {
    // Every request made through this helper is signed in.
    return HttpTestClient::Get(port, target, {{"Authorization", kCredential}});
  }

  // The link the shared folder's page gives for a name, reached from the start page.
  std::string SharedFolderLink() const {
    const std::optional<std::string> root = LinkTo(Get("/").body, "[Root]");
    if (!root) return {};
    return LinkTo(Get(*root).body, "shared").value_or("");
  }
  std::string LinkInSharedFolder(const std::string& text) const {
    return LinkTo(Get(SharedFolderLink()).body, text).value_or("");
  }

  // Types a command and waits for an answering line printed after it.
  std::optional<std::string> Type(const std::string& command, const std::function<bool(const std::string&)>& answer) {
    // Counts the lines already printed before the command is typed.
    const std::size_t earlier = qmhost->OutputLines().size();
    if (!qmhost->WriteInput(command + "\n")) return std::nullopt;
    std::size_t index = 0;
    // index counts the lines shown to the predicate. If they are offered from the first line in
    // order, only lines printed after the command can match, so an answer left over from an
    // earlier listing is not taken.
    return qmhost->WaitForOutputLine([&](const std::string& line) { return index++ >= earlier && answer(line); },
                                     kLimit);
  }

  TestSupport::TempDir temp;
  std::unique_ptr<ChildProcess> qmhost;
  std::uint16_t port = 0;
};

TEST_F(QmHostTransfersTest, ABrowserSignsInBrowsesDownloadsAndPreviews) {
  // No header and a wrong password must both be refused.
  EXPECT_EQ(HttpTestClient::Get(port, "/").status, 401);
  EXPECT_EQ(HttpTestClient::Get(port, "/", {{"Authorization", "Basic c2hhcmU6d3Jvbmc="}}).status, 401);

  const std::string folder = SharedFolderLink();
  ASSERT_FALSE(folder.empty());
  const HttpReply page = Get(folder);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("notes.txt"), std::string::npos);
  EXPECT_NE(page.body.find("id=\"parentId\""), std::string::npos) << "a writable folder offers uploads";

  const std::optional<std::string> download = LinkTo(page.body, "data.bin");
  ASSERT_TRUE(download);
  const HttpReply file = Get(*download);
  EXPECT_EQ(file.status, 200);
  // Compares all 100000 bytes, not just the length.
  EXPECT_EQ(file.body, std::string(100000, 'd'));

  // The folder page offers a separate "View text" link for the text file's preview.
  const std::optional<std::string> view = LinkTo(page.body, "View text");
  ASSERT_TRUE(view) << page.body;
  const HttpReply preview = Get(*view);
  EXPECT_EQ(preview.status, 200);
  EXPECT_NE(preview.body.find("plain notes"), std::string::npos) << preview.body;
}

TEST_F(QmHostTransfersTest, AnUploadOverTheWebSocketLandsInTheSharedFolder) {
  const HttpReply page = Get(SharedFolderLink());
  std::smatch parent;
  // Captures the folder's id, made of uppercase hexadecimal digits and dashes, which the upload
  // must name as its parent.
  ASSERT_TRUE(std::regex_search(page.body, parent, std::regex("id=\"parentId\" value=\"([0-9A-F-]+)\""))) << page.body;

  WebSocketTestClient socket;
  // The upgrade itself must carry the credential; upgraded is true only when the server switched
  // protocols.
  ASSERT_TRUE(socket.Connect(port, "/ws", {{"Authorization", kCredential}}).upgraded);
  const std::string content = "uploaded through the socket";
  // The exchange runs in order: a JSON header with name, parent and size, then the bytes, then
  // "complete". Each step is answered: "0" after the header, the byte count after the data (27
  // here), and "DONE" after completion.
  ASSERT_TRUE(socket.SendText("{\"filename\":\"sent.txt\",\"parentId\":\"" + parent[1].str() +
                              "\",\"size\":" + std::to_string(content.size()) + "}"));
  EXPECT_EQ(socket.ReadText(kLimit), "0");
  ASSERT_TRUE(socket.SendBinary(content));
  EXPECT_EQ(socket.ReadText(kLimit), std::to_string(content.size()));
  ASSERT_TRUE(socket.SendText(R"({"action":"complete"})"));
  EXPECT_EQ(socket.ReadText(kLimit), "DONE");
  socket.Close();

  std::ifstream uploaded(temp / "shared" / "sent.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(uploaded), std::istreambuf_iterator<char>()), content);
  EXPECT_TRUE(qmhost->WaitForOutputLine(
      [](const std::string& line) { return line.find("Upload completed: \"sent.txt\"") != std::string::npos; }, kLimit))
      << qmhost->AllOutput();
  // NamesIn is sorted, so the exact vector leaves no room for a leftover temporary file.
  const std::vector<std::string> left = TestSupport::NamesIn(temp / "shared");
  EXPECT_EQ(left, (std::vector<std::string>{"big.bin", "data.bin", "notes.txt", "sent.txt"}))
      << "no temporary upload file stays behind";
}

TEST_F(QmHostTransfersTest, TheHostCancelsADownloadThatIsStillRunning) {
  const std::string download = LinkInSharedFolder("big.bin");
  ASSERT_FALSE(download.empty());
  // A client that reads nothing keeps the download running until it is cancelled.
  HttpTestClient stalled(port, 4096);
  // The request is sent but the reply is never read, so the 64 MiB body backs up and the download
  // stays active.
  ASSERT_TRUE(stalled.SendRequest("GET", download, {{"Authorization", kCredential}}));

  std::optional<std::string> row;
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  // A listing row: two spaces, the transfer id, two spaces, a bar, and then text containing
  // big.bin. The id is captured for the cancel command.
  const std::regex downloadRow(R"(  (\d+)  \|  .*big\.bin.*)");
  // The download may not be listed yet on the first try, so listings repeat. An answer of "No
  // active transfers." is reset and the loop tries again until the deadline.
  while (!row && std::chrono::steady_clock::now() < deadline) {
    row = Type("transfers", [&](const std::string& line) {
      return std::regex_match(line, downloadRow) || line == "No active transfers.";
    });
    if (row && !std::regex_match(*row, downloadRow)) row.reset();
  }
  ASSERT_TRUE(row) << qmhost->AllOutput();
  std::smatch id;
  ASSERT_TRUE(std::regex_match(*row, id, downloadRow));

  // The host confirms the cancel by echoing the same id.
  EXPECT_TRUE(Type("cancel " + id[1].str(),
                   [&](const std::string& line) { return line == "Cancel requested for transfer " + id[1].str(); }));
  // The stalled client sees the server close its connection.
  EXPECT_TRUE(stalled.WaitForServerClose(kLimit)) << "the cancelled download ends its connection";
  // The row goes once the server has finished the download's ending, shortly after the close:
  // each listing ends with its note line, and the listings repeat until the row is gone.
  bool noneLeft = false;
  const auto endingDeadline = std::chrono::steady_clock::now() + kLimit;
  // Each listing ends with either "No active transfers." or a note starting "Downloads show bytes
  // sent.". The loop repeats until the former appears, and fails at once if neither line comes
  // within the limit.
  while (!noneLeft && std::chrono::steady_clock::now() < endingDeadline) {
    const std::optional<std::string> note = Type("transfers", [](const std::string& line) {
      return line == "No active transfers." || line.starts_with("Downloads show bytes sent.");
    });
    ASSERT_TRUE(note) << qmhost->AllOutput();
    noneLeft = *note == "No active transfers.";
  }
  EXPECT_TRUE(noneLeft) << qmhost->AllOutput();
}

}  // namespace
