// qmhost as a person runs it: a separate process on a free port, its addresses read from its
// output, browsers served over HTTP, commands typed on its input, and ended with SIGTERM (or, for
// the Windows build under Wine, with "quit"; see HostProgram.h).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/extension/FolderPageLinks.h"
#include "tests/extension/PortBlocker.h"
#include "tests/qmhost/ChildProcess.h"
#include "tests/qmhost/HostProgram.h"
#include "tests/support/FreePort.h"
#include "tests/support/Sharing.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipReader.h"
#include "web/http/testing/HttpTestClient.h"

namespace {

using TestSupport::ChildProcess;
using TestSupport::LinkTo;
using WebAccess::Http::Testing::HttpReply;
using WebAccess::Http::Testing::HttpTestClient;

// Generous: the program may start under the address sanitizer on a busy machine.
constexpr std::chrono::milliseconds kLimit{60000};

// "share" with the password "s3cret", and with a wrong one, as a browser sends them.
constexpr const char* kRightCredential = "Basic c2hhcmU6czNjcmV0";
// Same user with another password; the sign-in test expects the same 401 for it as for a request
// with no Authorization header at all.
constexpr const char* kWrongCredential = "Basic c2hhcmU6d3Jvbmc=";

// Builds a whole-line predicate for the ChildProcess waits. The text is moved into the lambda, so
// the predicate stays valid after the argument is gone.
auto Equals(std::string expected) {
  return [expected = std::move(expected)](const std::string& line) { return line == expected; };
}
// Prefix counterpart of Equals, for lines whose tail varies, such as a reason or a client address.
auto StartsWith(std::string prefix) {
  return [prefix = std::move(prefix)](const std::string& line) { return line.starts_with(prefix); };
}

// Whole-line comparison only: a line that merely contains `line` does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each test gets its own TempDir, its own qmhost process and its own port. qmhost stays null and
// port stays 0 until StartSharing runs.
class QmHostProgramTest : public ::testing::Test {
 protected:
  // Runs qmhost with `arguments` on a free port until it has printed its addresses; a port
  // taken by someone else between the probe and the start is replaced by another.
  void StartSharing(const std::vector<std::string>& arguments) {
    // Each attempt probes a new free port, because the one that failed is assumed to be taken.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port = TestSupport::FindFreePort();
      // ASSERT and FAIL here return only from this helper, so callers follow it with
      // ASSERT_TRUE(qmhost).
      ASSERT_NE(port, 0);
      // The base command is rebuilt on each attempt. The options are appended after all command
      // words, so under a runner such as Wine they reach the host program and not the runner.
      std::vector<std::string> command = TestSupport::HostCommand();
      command.insert(command.end(), {"--port", std::to_string(port)});
      command.insert(command.end(), arguments.begin(), arguments.end());
      // Assigning the unique_ptr destroys the ChildProcess of the previous attempt before the new
      // one is kept.
      qmhost = std::make_unique<ChildProcess>(command);
      // The loopback address is the last one the start prints.
      if (qmhost->WaitForOutputLine(Equals(LoopbackUrl()), kLimit)) return;
      // A clash is assumed only when the process has ended with a nonzero status and one of its
      // error lines reports the port in use. value_or(0) makes a timeout with no status count as a
      // plain failure, not a clash.
      const bool portTaken = qmhost->WaitForExit(kLimit).value_or(0) != 0 &&
                             std::any_of(qmhost->ErrorLines().begin(), qmhost->ErrorLines().end(),
                                         [](const std::string& line) { return TestSupport::SaysThePortIsInUse(line); });
      // Any other outcome, such as a crash or a start that never prints, fails at once and shows
      // everything the process wrote.
      if (!portTaken) FAIL() << "qmhost did not start sharing:\n" << qmhost->AllOutput();
    }
    // Reached only after five attempts have each met a taken port.
    FAIL() << "no free port could be used";
  }

  // The trailing slash matters: StartSharing waits for a line exactly equal to this text.
  std::string LoopbackUrl() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

  // The addresses the start printed, best first.
  std::vector<std::string> SharingUrls() const {
    std::vector<std::string> urls;
    for (const std::string& line : qmhost->OutputLines()) {
      if (line.starts_with("http://")) urls.push_back(line);
    }
    return urls;
  }

  // Types a command and waits for the line that answers it.
  std::optional<std::string> Type(const std::string& command, const std::string& answer) {
    // A failed write, for example once the process has ended, yields nullopt right away instead of
    // waiting out the limit.
    if (!qmhost->WriteInput(command + "\n")) return std::nullopt;
    return qmhost->WaitForOutputLine(Equals(answer), kLimit);
  }

  // A null credential sends no Authorization header at all. The last test step relies on the
  // reply's status being 0 when nothing accepts the connection.
  HttpReply Get(const std::string& target, const char* credential) const {
    std::vector<WebAccess::Http::HeaderField> headers;
    if (credential != nullptr) headers.push_back({"Authorization", credential});
    return HttpTestClient::Get(port, target, std::move(headers));
  }

  std::filesystem::path WriteLayout(const std::string& displayName, const std::filesystem::path& target) const {
    return temp.WriteFile("layout.xml", "<?xml version=\"1.0\"?>\n<DIDozIdadar>\n  <item displayName=\"" + displayName +
                                            "\" target=\"" + TestSupport::HostPath(target) +
                                            "\" access=\"3\"/>\n</DIDozIdadar>\n");
  }

  // Owned by the fixture, so the files outlive the qmhost process that reads them.
  TestSupport::TempDir temp;
  std::unique_ptr<ChildProcess> qmhost;
  std::uint16_t port = 0;
};

// Walks one whole session: signed-in browsing down to the layout's folder, refusals without the
// password, one typed command, and a clean stop.
TEST_F(QmHostProgramTest, SharesALayoutBehindThePasswordAnswersCommandsAndStopsWhenAsked) {
  temp.WriteFile("shared/hello.txt", "hello");
  const auto layout = WriteLayout("Holiday", temp / "shared");
  const auto password = temp.WriteFile("password.txt", "s3cret\n");
  // Both paths are given in the host's own form, the same form used inside the layout file.
  StartSharing({"--password-file", TestSupport::HostPath(password), "--layout", TestSupport::HostPath(layout)});
  ASSERT_TRUE(qmhost);
  // This is the start message printed when a password file is given; the refusal tests check that
  // its no-password counterpart is absent.
  EXPECT_TRUE(Contains(qmhost->OutputLines(), "Sharing started; sign in as share with the session password"));

  const HttpReply start = Get("/", kRightCredential);
  ASSERT_EQ(start.status, 200) << start.error;
  // The start page only links to "[Root]", and the root page links to each layout item by its
  // displayName, so "Holiday" is reached in two hops.
  const std::optional<std::string> root = LinkTo(start.body, "[Root]");
  ASSERT_TRUE(root.has_value()) << start.body;
  const std::optional<std::string> holiday = LinkTo(Get(*root, kRightCredential).body, "Holiday");
  ASSERT_TRUE(holiday.has_value());
  const HttpReply folder = Get(*holiday, kRightCredential);
  EXPECT_EQ(folder.status, 200);
  EXPECT_NE(folder.body.find("hello.txt"), std::string::npos);
  // The wrong password and the missing header must both get 401, not merely a different page.
  EXPECT_EQ(Get("/", kWrongCredential).status, 401);
  EXPECT_EQ(Get("/", nullptr).status, 401);

  // EXPECT_TRUE on the optional checks only that the answering line arrived in time.
  EXPECT_TRUE(Type("transfers", "No active transfers.")) << qmhost->AllOutput();

  // StopHost sends SIGTERM to the Linux build and types "quit" under Wine.
  TestSupport::StopHost(*qmhost);
  // A status of 0 shows that the shutdown ran its own course rather than the process being killed.
  EXPECT_EQ(qmhost->WaitForExit(kLimit), 0) << qmhost->AllOutput();
  EXPECT_TRUE(Contains(qmhost->OutputLines(), "Sharing stopped")) << qmhost->AllOutput();
  // Status 0 means no connection was made, so the port is closed once the process is gone.
  EXPECT_EQ(Get("/", kRightCredential).status, 0) << "nothing may answer once qmhost has ended";
}

// The folder's zip, taken as the page links it, holds every file byte for byte under the names
// the pages show: names outside ASCII, an empty file, an empty folder and a deep path (kept below
// 260 characters: the Windows build opens no file beyond that yet, for downloads either).
TEST_F(QmHostProgramTest, AFolderZipReadsBackByteForByte) {
  // Three 60-character folders joined by slashes make 182 characters; with "/deep file.txt" that
  // is 196 before the temp folder's prefix.
  const std::string longFolder = std::string(60, 'l') + "/" + std::string(60, 'o') + "/" + std::string(60, 'n');
  // big.bin holds 200003 bytes, and its last three bytes show whether the end of a large member
  // survives.
  const std::map<std::string, std::string> files = {
      {"Grüße/café.txt", "crème brûlée"},
      {"日本語/空.bin", ""},
      {longFolder + "/deep file.txt", "at the end of a long path"},
      {"big.bin", std::string(200000, 'z') + "end"},
  };
  for (const auto& [name, content] : files) temp.WriteFile("shared/" + name, content);
  temp.MakeFolder("shared/empty");
  // No password file is given, so the pages below open without a credential.
  StartSharing({(temp / "shared").string()});
  ASSERT_TRUE(qmhost);

  const std::optional<std::string> root = LinkTo(Get("/", nullptr).body, "[Root]");
  ASSERT_TRUE(root.has_value());
  const std::optional<std::string> shared = LinkTo(Get(*root, nullptr).body, "shared");
  ASSERT_TRUE(shared.has_value());
  // Takes everything after the first "id=" in the link; a link ending in "id=ABC" gives "ABC".
  const std::string folderId = shared->substr(shared->find("id=") + 3);
  const HttpReply zip = Get("/?cmd=zip&id=" + folderId, nullptr);
  ASSERT_EQ(zip.status, 200) << zip.error;
  // The name is sent in the UTF-8 filename* form and is named after the shared folder.
  EXPECT_EQ(zip.Header("Content-Disposition"), "attachment; filename*=UTF-8''shared.zip");

  TestSupport::ZipReader reader;
  const std::optional<TestSupport::ZipContents> contents = reader.Read(zip.body);
  ASSERT_TRUE(contents.has_value()) << reader.Problem();
  // Zip members are named relative to the shared folder, and folders appear as their own empty
  // members ending in "/".
  std::map<std::string, std::string> expected(files.begin(), files.end());
  for (const std::string folder : {"Grüße/", "日本語/", "empty/"}) expected[folder] = "";
  // Adds every ancestor of the deep folder. With slashes at positions 60 and 121 this adds the
  // 61-character first folder and the 122-character second folder, each with a trailing slash.
  for (std::size_t slash = longFolder.find('/'); slash != std::string::npos; slash = longFolder.find('/', slash + 1)) {
    expected[longFolder.substr(0, slash + 1)] = "";
  }
  // The loop stops before the last segment, so the deepest folder is added on its own.
  expected[longFolder + "/"] = "";
  // Named one by one: a whole archive in a failure message hides which member differs.
  for (const auto& [name, content] : expected) {
    const auto member = contents->members.find(name);
    if (member == contents->members.end()) {
      ADD_FAILURE() << "missing from the zip: " << name;
    } else {
      // Only the size is printed, because 200000 bytes of content would flood the message.
      EXPECT_TRUE(member->second == content) << "other bytes in " << name << ": " << member->second.size();
    }
  }
  // The reverse check: the zip may hold nothing beyond the expected files and folders.
  for (const auto& [name, content] : contents->members) {
    EXPECT_TRUE(expected.contains(name)) << "not expected in the zip: " << name;
  }
  // The host logs each download with the client's address in brackets ahead of the quoted file
  // name.
  EXPECT_TRUE(qmhost->WaitForOutputLine(StartsWith("[127.0.0.1] Download started: \"shared.zip\""), kLimit))
      << qmhost->AllOutput();
}

TEST_F(QmHostProgramTest, HelpExitsWithSuccess) {
  // Goes through HostCommand, so the Wine build's help is held to the same rules.
  std::vector<std::string> command = TestSupport::HostCommand();
  command.push_back("--help");
  ChildProcess help(command);
  EXPECT_EQ(help.WaitForExit(kLimit), 0);
  ASSERT_FALSE(help.OutputLines().empty());
  EXPECT_TRUE(help.OutputLines().front().starts_with("Usage: qmhost")) << help.AllOutput();
}

// Every option the help explains appears in its usage synopsis, so a reader of either sees it.
TEST_F(QmHostProgramTest, TheUsageSynopsisNamesEveryOptionTheHelpExplains) {
  // Always runs the Linux build given by QM_HOST_PATH, even when QM_HOST_COMMAND is set.
  ChildProcess help({QM_HOST_PATH, "--help"});
  ASSERT_EQ(help.WaitForExit(kLimit), 0);
  std::string synopsis;
  std::vector<std::string> explained;
  // The synopsis is every line up to the first empty one, joined with spaces so an option split
  // across lines still matches.
  bool inSynopsis = true;
  for (const std::string& line : help.OutputLines()) {
    if (line.empty()) inSynopsis = false;
    if (inSynopsis) synopsis += line + " ";
    // Option lines start with two spaces and "--". The name runs up to the next space, so "
    // --port N  ..." gives "--port".
    if (line.starts_with("  --")) explained.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  // Guards against a change to the help's layout that would leave nothing to compare, which would
  // let the loop below pass vacuously.
  ASSERT_GE(explained.size(), 5u) << help.AllOutput();
  for (const std::string& option : explained) {
    if (option == "--help") continue;
    // Requires "[--option" in the synopsis, so the option must appear as an optional bracketed
    // item, not just anywhere.
    EXPECT_NE(synopsis.find("[" + option), std::string::npos) << option << " is missing from: " << synopsis;
  }
}

TEST_F(QmHostProgramTest, RefusesToStartWhenNoneOfThePathsExists) {
  const std::string missing = (temp / "missing").string();
  const std::string alsoMissing = (temp / "also-missing").string();
  // Runs the Linux build directly with its plain paths; neither path exists.
  ChildProcess refused({QM_HOST_PATH, "--port", std::to_string(TestSupport::FindFreePort()), missing, alsoMissing});

  // Exit 1 means nothing could be shared, kept apart from exit 2, which the argument test expects
  // for misuse.
  EXPECT_EQ(refused.WaitForExit(kLimit), 1) << refused.AllOutput();
  // One line per missing path, in the order given, then the summary, and nothing else on standard
  // error.
  EXPECT_EQ(refused.ErrorLines(), (std::vector<std::string>{
                                      "qmhost: cannot share " + missing + ": no such file or folder",
                                      "qmhost: cannot share " + alsoMissing + ": no such file or folder",
                                      "qmhost: nothing to share: none of the given paths could be shared",
                                  }));
  EXPECT_FALSE(Contains(refused.OutputLines(), "Sharing started without a password")) << refused.AllOutput();
}

// The root page lists exactly what was given: the folder that exists, no empty virtual folder
// from the panel's starting layout, and the missing path reported without stopping the start.
TEST_F(QmHostProgramTest, SharesThePathsThatExistAndNothingElse) {
  temp.WriteFile("shared/hello.txt", "hello");
  const std::string missing = (temp / "missing").string();
  // The missing path comes first, so the start must carry on past it to the folder that exists.
  StartSharing({missing, (temp / "shared").string()});
  ASSERT_TRUE(qmhost);
  // The missing path is reported on standard error while the sharing itself still starts.
  EXPECT_TRUE(qmhost->WaitForErrorLine(Equals("qmhost: cannot share " + missing + ": no such file or folder"), kLimit))
      << qmhost->AllOutput();

  const std::optional<std::string> root = LinkTo(Get("/", nullptr).body, "[Root]");
  ASSERT_TRUE(root.has_value());
  const HttpReply rootPage = Get(*root, nullptr);
  ASSERT_EQ(rootPage.status, 200);
  EXPECT_TRUE(LinkTo(rootPage.body, "shared").has_value()) << rootPage.body;
  // No empty "Virtual Folder" entry from the default layout may appear beside the given path.
  EXPECT_EQ(rootPage.body.find("Virtual Folder"), std::string::npos) << rootPage.body;
}

TEST_F(QmHostProgramTest, WrongArgumentsExitWithUsageOnStandardError) {
  // Six cases: an unknown option, a value that is not a number, a missing value, a negative port,
  // port 0, and a port above 65535.
  const std::vector<std::vector<std::string>> kWrong = {{"--bogus"},      {"--port", "abc"}, {"--port"},
                                                        {"--port", "-1"}, {"--port", "0"},   {"--port", "70000"}};
  for (const std::vector<std::string>& arguments : kWrong) {
    std::vector<std::string> command = TestSupport::HostCommand();
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess wrong(command);
    // Each case must exit with 2, print nothing on standard output, and give its reason on
    // standard error starting with "qmhost: ".
    EXPECT_EQ(wrong.WaitForExit(kLimit), 2) << arguments.front();
    EXPECT_TRUE(wrong.OutputLines().empty()) << arguments.front();
    EXPECT_TRUE(wrong.WaitForErrorLine(StartsWith("qmhost: "), kLimit)) << wrong.AllOutput();
  }
}

TEST_F(QmHostProgramTest, AStartOnAPortInUseExitsWithTheReasonOnStandardError) {
  // The blocker keeps its port taken for the whole test, so the start cannot bind it.
  TestSupport::PortBlocker blocker;
  temp.MakeFolder("shared");
  std::vector<std::string> command = TestSupport::HostCommand();
  command.insert(command.end(), {"--port", std::to_string(blocker.Port()), TestSupport::HostPath(temp / "shared")});
  ChildProcess failed(command);

  const std::optional<int> status = failed.WaitForExit(kLimit);
  ASSERT_TRUE(status.has_value());
  // Any nonzero status is accepted; only the reason's wording is pinned down below.
  EXPECT_NE(*status, 0);
  const std::optional<std::string> reason = failed.WaitForErrorLine(StartsWith("Could not start Web Access: "), kLimit);
  ASSERT_TRUE(reason.has_value()) << failed.AllOutput();
  // The reason must name the port as ":" followed by its number.
  EXPECT_NE(reason->find(":" + std::to_string(blocker.Port())), std::string::npos) << *reason;
  EXPECT_FALSE(Contains(failed.OutputLines(), "Sharing started without a password"));
}

// The first address as zbarimg reads it back from the bitmap qmhost wrote.
std::optional<std::string> FindProgram(const std::string& name) {
  // Searches PATH as a shell would, and falls back to "/usr/bin:/bin" when PATH is unset.
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    // Splits on ':' the same way HostCommand splits on ';'. The last entry ends at the text's end,
    // and start then runs past the end, which stops the loop.
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    // Empty PATH entries are skipped. The first entry that holds an executable file with this name
    // wins.
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

TEST_F(QmHostProgramTest, TheQrImageDecodesToTheFirstSharingAddress) {
  const std::optional<std::string> zbarimg = FindProgram("zbarimg");
  // Skipped rather than failed when the decoder is missing, since qmhost itself cannot be judged
  // without it.
  if (!zbarimg) GTEST_SKIP() << "zbarimg is not installed (Debian package zbar-tools), so the QR image cannot be read";
  temp.MakeFolder("shared");
  const auto image = temp / "address.pbm";
  StartSharing({"--qr-image", TestSupport::HostPath(image), TestSupport::HostPath(temp / "shared")});
  ASSERT_TRUE(qmhost);
  // qmhost answers typed commands only after it has written the image.
  ASSERT_TRUE(Type("transfers", "No active transfers.")) << qmhost->AllOutput();
  const std::vector<std::string> urls = SharingUrls();
  ASSERT_FALSE(urls.empty());
  // The first printed address is the one offered for scanning, and the image must encode that same
  // address.
  EXPECT_TRUE(Contains(qmhost->OutputLines(), "Scan to open " + urls.front() + " on your phone:"));

  // --raw prints only the decoded text and -q suppresses the summary, so the output holds one line
  // per code found.
  ChildProcess reader({*zbarimg, "--raw", "-q", image.string()});
  EXPECT_EQ(reader.WaitForExit(kLimit), 0) << reader.AllOutput();
  EXPECT_EQ(reader.OutputLines(), std::vector<std::string>{urls.front()}) << reader.AllOutput();
}

TEST_F(QmHostProgramTest, AQrImageThatCannotBeWrittenIsReportedAndSharingGoesOn) {
  temp.MakeFolder("shared");
  // The image's parent folder does not exist, so writing the image must fail.
  const auto image = temp / "no-such-folder" / "address.pbm";
  StartSharing({"--qr-image", TestSupport::HostPath(image), TestSupport::HostPath(temp / "shared")});
  ASSERT_TRUE(qmhost);

  // The reported path is in the host's own form, just as it was given.
  EXPECT_TRUE(
      qmhost->WaitForErrorLine(Equals("qmhost: cannot write the QR image " + TestSupport::HostPath(image)), kLimit))
      << qmhost->AllOutput();
  // The host still answers commands and serves pages after the failed write.
  EXPECT_TRUE(Type("transfers", "No active transfers.")) << qmhost->AllOutput();
  EXPECT_EQ(Get("/", nullptr).status, 200);
}

}  // namespace
