// A download's life as the host user sees it in the transfer registry, and every way it can
// end: completion, a file that shrinks, a client that leaves or stops reading, a cancel from
// the host, a stop of sharing, a response that is never written. Also: stalled downloads do
// not keep the server from answering other requests.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "DownloadFixture.h"
#include "web/http/Response.h"

namespace DownloadTests {
namespace {

using namespace std::chrono_literals;
using TestSupport::WaitUntil;
using WebAccess::TransferDirection;

// Far below the default stall limit, so only the progress polling can meet it.
constexpr std::chrono::milliseconds kCancelBound{5000};

class DownloadLifecycleTest : public DownloadFixture {};

TEST_F(DownloadLifecycleTest, RowShowsTheRunningDownloadAndGoesWhenItCompletes) {
  const std::string content = PatternBytes(16 * 1024 * 1024 + 5);
  const std::string id = ShareFile(MakeFile("big.bin", content), u"Big file.bin");
  StartSharing();

  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_EQ(StartDownload(client, id).status, 200);
  std::string body = client.ReadBody(100000);
  ASSERT_TRUE(WaitUntilStalled());

  const auto row = OnlyRow();
  ASSERT_TRUE(row);
  EXPECT_GT(row->id, 0u);
  EXPECT_EQ(row->direction, TransferDirection::Download);
  EXPECT_EQ(row->clientAddress, "127.0.0.1");
  EXPECT_EQ(row->fileName, u"Big file.bin");
  EXPECT_EQ(row->totalBytes, content.size());
  EXPECT_GE(row->bytesTransferred, body.size());
  EXPECT_LT(row->bytesTransferred, content.size());
  EXPECT_FALSE(row->cancelRequested);

  body += client.ReadBody(content.size() - body.size());
  EXPECT_TRUE(body == content) << "got " << body.size() << " bytes";
  EXPECT_TRUE(WaitForRowCount(0));
  EXPECT_EQ(client.Get("/?cmd=list").status, 200) << "the connection stays usable";
}

TEST_F(DownloadLifecycleTest, EmptyFileAddsAndRemovesItsRow) {
  const std::string empty = ShareFile(MakeFile("empty.bin", ""));
  const std::string large = ShareFile(MakeSparseFile("large.bin", kLargerThanSocketBuffers));
  StartSharing();
  const HttpReply reply = Get(DownloadTarget(empty));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "");
  EXPECT_TRUE(WaitForRowCount(0));

  // The empty download had a row: the next download gets the next identifier.
  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_EQ(StartDownload(client, large).status, 200);
  ASSERT_TRUE(WaitForRowCount(1));
  EXPECT_EQ(Rows().front().id, 2u);
}

// The file shrinks under the download: the stream ends with a body shorter than announced,
// and the connection is closed so the browser knows the file is incomplete.
//
// Only the bytes below the new end are the file's. Bytes past it that were already queued
// in the socket when the file was cut come from the page cache, and the kernel zeroes the
// part of a cached page past the new end in place; the client may read those zeros before
// the reset reaches it. That part of the file no longer exists, and the short body marks
// the whole download as failed, so nothing past the new end is promised.
TEST_F(DownloadLifecycleTest, FileTruncatedDuringTheDownloadEndsItShortAndClosed) {
  const std::string content = PatternBytes(32 * 1024 * 1024);
  const std::size_t newEnd = 1024 * 1024;
  const auto file = MakeFile("shrinking.bin", content);
  const std::string id = ShareFile(file);
  StartSharing();

  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_EQ(StartDownload(client, id).status, 200);
  std::string body = client.ReadBody(65536);
  ASSERT_TRUE(WaitUntilStalled());
  std::filesystem::resize_file(file, newEnd);

  body += client.ReadToEnd();
  EXPECT_TRUE(client.ServerClosed());
  EXPECT_LT(body.size(), content.size());
  const std::size_t kept = std::min(body.size(), newEnd);
  EXPECT_TRUE(body.compare(0, kept, content, 0, kept) == 0) << "the bytes below the new end are the file's first bytes";
  EXPECT_TRUE(WaitForRowCount(0));
}

// Bytes appended under a running download are not sent: the browser gets exactly the length
// it was promised, and the connection stays in step for the next request.
TEST_F(DownloadLifecycleTest, FileGrownDuringTheDownloadIsSentAsAnnounced) {
  const std::string content = PatternBytes(16 * 1024 * 1024);
  const auto file = MakeFile("growing.bin", content);
  const std::string id = ShareFile(file);
  StartSharing();

  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_EQ(StartDownload(client, id).status, 200);
  std::string body = client.ReadBody(65536);
  ASSERT_TRUE(WaitUntilStalled());
  std::ofstream(file, std::ios::binary | std::ios::app) << std::string(100000, 'x');

  body += client.ReadBody(content.size() - body.size());
  EXPECT_TRUE(body == content) << "got " << body.size() << " bytes";
  EXPECT_EQ(client.Get("/?cmd=list").status, 200);
  EXPECT_TRUE(WaitForRowCount(0));
}

TEST_F(DownloadLifecycleTest, ClientThatDisconnectsEndsTheDownload) {
  const std::string id = ShareFile(MakeSparseFile("large.bin", kLargerThanSocketBuffers));
  StartSharing();

  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_EQ(StartDownload(client, id).status, 200);
  client.ReadBody(1000);
  ASSERT_TRUE(WaitUntilStalled());
  client.Close();
  EXPECT_TRUE(WaitForRowCount(0));
}

// The handler prepared the download, but the response is released before any connection
// writes it: the row must not outlive it.
TEST_F(DownloadLifecycleTest, DroppedResponseRemovesTheRow) {
  const std::string id = ShareFile(MakeFile("report.bin", "12345"), u"");
  StartSharing();

  auto response = std::make_shared<WebAccess::Http::Response>();
  server.GetServices().routes.DownloadFile(response, id, "127.0.0.1");
  ASSERT_TRUE(response->IsStreamed());
  EXPECT_EQ(response->Stream().label, "stream") << "the label of a file without a display name";
  EXPECT_EQ(response->Stream().length, 5u);
  ASSERT_TRUE(OnlyRow());
  EXPECT_EQ(OnlyRow()->fileName, u"");

  response.reset();
  EXPECT_TRUE(Rows().empty());
}

TEST_F(DownloadLifecycleTest, HostCancelStopsADownloadWhoseClientIsNotReading) {
  const std::string id = ShareFile(MakeSparseFile("large.bin", kLargerThanSocketBuffers));
  StartSharing();

  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_EQ(StartDownload(client, id).status, 200);
  client.ReadBody(1000);
  ASSERT_TRUE(WaitUntilStalled());
  const std::uint64_t transfer = OnlyRow()->id;

  log.ClearLines();
  server.CancelTransfer(transfer);
  EXPECT_TRUE(WaitUntil([&] { return Rows().empty(); }, kCancelBound));
  EXPECT_TRUE(client.WaitForServerClose(kCancelBound));
  EXPECT_TRUE(ClientLines().empty()) << "a cancelled download writes no line";
  EXPECT_TRUE(server.IsRunning());
}

TEST_F(DownloadLifecycleTest, StopOfSharingClosesARunningDownload) {
  const std::string id = ShareFile(MakeSparseFile("large.bin", kLargerThanSocketBuffers));
  StartSharing();

  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_EQ(StartDownload(client, id).status, 200);
  client.ReadBody(1000);
  ASSERT_TRUE(WaitUntilStalled());

  server.Stop();
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(client.WaitForServerClose());
  EXPECT_EQ(log.Lines().back(), u"Sharing stopped");
}

TEST_F(DownloadLifecycleTest, ClientThatStopsReadingIsDroppedAfterTheStallLimit) {
  const std::string id = ShareFile(MakeSparseFile("large.bin", kLargerThanSocketBuffers));
  server.stallLimit = 300ms;
  StartSharing();

  HttpTestClient client(port, kSmallReceiveBuffer);
  ASSERT_EQ(StartDownload(client, id).status, 200);
  client.ReadBody(1000);
  EXPECT_TRUE(WaitForRowCount(0));
  const std::string rest = client.ReadToEnd();
  EXPECT_TRUE(client.ServerClosed());
  EXPECT_LT(rest.size(), kLargerThanSocketBuffers);
}

// Eight downloads stuck on clients that read a little and then nothing are more than the
// server has threads; a folder page asked for meanwhile is still answered, and afterwards
// every download completes intact.
TEST_F(DownloadLifecycleTest, StalledDownloadsDoNotDelayAFolderListing) {
  constexpr std::size_t kDownloads = 8;
  const std::string content = PatternBytes(16 * 1024 * 1024);
  const auto folder = temp.MakeFolder("share");
  temp.WriteFile("share/movie.bin", content);
  LayoutBuilder::Row* folderRow = layout.AddTarget(root, folder);
  StartSharing();
  const std::string id = IdInFolder(TestSupport::IdOf(folderRow), "movie.bin");
  ASSERT_FALSE(id.empty());

  std::vector<std::unique_ptr<HttpTestClient>> clients;
  std::vector<std::string> bodies(kDownloads);
  for (std::size_t i = 0; i < kDownloads; ++i) {
    clients.push_back(std::make_unique<HttpTestClient>(port, kSmallReceiveBuffer));
    ASSERT_EQ(StartDownload(*clients[i], id).status, 200);
    bodies[i] = clients[i]->ReadBody(20000);
  }
  ASSERT_TRUE(WaitForRowCount(kDownloads));

  const HttpReply page = Get("/?cmd=list&id=" + TestSupport::IdOf(folderRow));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(IdInPage(page.body, "movie.bin"), id);
  EXPECT_EQ(Rows().size(), kDownloads) << "every download was still running when the page came";

  // All read at once: one after another, the last would wait longer than the stall limit where
  // 4 KiB reads are slow (Wine).
  std::vector<std::future<void>> readers;
  for (std::size_t i = 0; i < kDownloads; ++i) {
    readers.push_back(std::async(std::launch::async,
                                 [&, i] { bodies[i] += clients[i]->ReadBody(content.size() - bodies[i].size()); }));
  }
  for (auto& reader : readers) reader.get();
  for (std::size_t i = 0; i < kDownloads; ++i) {
    EXPECT_TRUE(bodies[i] == content) << "download " << i << " got " << bodies[i].size() << " bytes";
  }
  EXPECT_TRUE(WaitForRowCount(0));
}

}  // namespace
}  // namespace DownloadTests
