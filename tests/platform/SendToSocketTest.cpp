#include "platform/File.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/support/TempDir.h"

namespace {

using namespace Platform;
using TestSupport::TempDir;
using TestSupport::U16;

class ConnectedPair {
 public:
  ConnectedPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends_); }
  ~ConnectedPair() {
    CloseOurs();
    CloseTheirs();
  }
  int Ours() const { return ends_[0]; }
  int Theirs() const { return ends_[1]; }
  void CloseOurs() { Close(ends_[0]); }
  void CloseTheirs() { Close(ends_[1]); }

 private:
  static void Close(int& end) {
    if (end >= 0) ::close(end);
    end = -1;
  }
  int ends_[2] = {-1, -1};
};

TEST(SendToSocket, HandsTheBytesFromTheOffsetOverAndEndsAtTheEndOfTheFile) {
  TempDir dir;
  const File file = File::OpenForReading(U16(dir.WriteFile("a.bin", "0123456789"))).file;
  ConnectedPair pair;

  const SocketSend sent = file.SendToSocket(pair.Ours(), 4, 100);
  ASSERT_EQ(sent.outcome, SocketSend::Outcome::Sent);
  EXPECT_EQ(sent.bytes, 6u);
  char got[16] = {};
  EXPECT_EQ(::read(pair.Theirs(), got, sizeof got), 6);
  EXPECT_EQ(std::string(got), "456789");
  EXPECT_EQ(file.SendToSocket(pair.Ours(), 10, 100).outcome, SocketSend::Outcome::EndOfFile);
}

// Were SIGPIPE raised as by default, it would end this test program, as it would the host.
TEST(SendToSocket, APeerThatHasGoneFailsTheCallWithoutEndingTheProcess) {
  TempDir dir;
  const File file = File::OpenForReading(U16(dir.WriteFile("a.bin", std::string(4096, 'x')))).file;
  ConnectedPair pair;
  pair.CloseTheirs();

  const SocketSend sent = file.SendToSocket(pair.Ours(), 0, 4096);
  EXPECT_EQ(sent.outcome, SocketSend::Outcome::Failed);
  EXPECT_EQ(sent.systemError, EPIPE);
}

}  // namespace
