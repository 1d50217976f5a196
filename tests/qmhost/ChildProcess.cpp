#include "tests/qmhost/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace TestSupport {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  return {fds[0], fds[1]};
}

void CloseQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
  // A child that dies while we write to it must fail the write, not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  Pipe in = MakePipe(), out = MakePipe(), err = MakePipe();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);

  CloseQuietly(in.read);
  CloseQuietly(out.write);
  CloseQuietly(err.write);
  input_ = in.write;
  output_.fd = out.read;
  error_.fd = err.read;
  if (spawned != 0) {
    pid_ = -1;
    CloseQuietly(input_);
    CloseQuietly(output_.fd);
    CloseQuietly(error_.fd);
    throw std::runtime_error("cannot start " + arguments.front() + ": " + std::strerror(spawned));
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exitStatus_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  CloseQuietly(input_);
  CloseQuietly(output_.fd);
  CloseQuietly(error_.fd);
}

bool ChildProcess::WriteInput(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(input_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void ChildProcess::CloseInput() {
  CloseQuietly(input_);
}

bool ChildProcess::Signal(int signal) const {
  return pid_ > 0 && !exitStatus_ && ::kill(pid_, signal) == 0;
}

void ChildProcess::Take(Stream& stream) {
  char buffer[4096];
  const ssize_t got = ::read(stream.fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) {
    stream.ended = true;
    if (!stream.pending.empty()) stream.lines.push_back(std::move(stream.pending));
    stream.pending.clear();
    return;
  }
  stream.pending.append(buffer, static_cast<std::size_t>(got));
  // A Windows program (qmhost.exe under Wine) ends its lines with CR LF.
  for (std::size_t end; (end = stream.pending.find('\n')) != std::string::npos;) {
    const bool crlf = end > 0 && stream.pending[end - 1] == '\r';
    stream.lines.push_back(stream.pending.substr(0, crlf ? end - 1 : end));
    stream.pending.erase(0, end + 1);
  }
}

bool ChildProcess::Pump(Clock::time_point deadline) {
  pollfd watched[2];
  Stream* streams[2];
  nfds_t count = 0;
  for (Stream* stream : {&output_, &error_}) {
    if (stream->ended) continue;
    watched[count] = {stream->fd, POLLIN, 0};
    streams[count++] = stream;
  }
  if (count == 0) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  const int ready = ::poll(watched, count, static_cast<int>(std::max<long long>(left, 0)));
  if (ready <= 0) return false;
  for (nfds_t i = 0; i < count; ++i) {
    if (watched[i].revents != 0) Take(*streams[i]);
  }
  return true;
}

std::optional<std::string> ChildProcess::WaitForLine(Stream& stream,
                                                     const std::function<bool(const std::string&)>& matches,
                                                     std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (std::size_t checked = 0;;) {
    for (; checked < stream.lines.size(); ++checked) {
      if (matches(stream.lines[checked])) return stream.lines[checked];
    }
    if (stream.ended || Clock::now() >= deadline) return std::nullopt;
    Pump(deadline);
  }
}

std::optional<std::string> ChildProcess::WaitForOutputLine(const std::function<bool(const std::string&)>& matches,
                                                           std::chrono::milliseconds limit) {
  return WaitForLine(output_, matches, limit);
}

std::optional<std::string> ChildProcess::WaitForErrorLine(const std::function<bool(const std::string&)>& matches,
                                                          std::chrono::milliseconds limit) {
  return WaitForLine(error_, matches, limit);
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
  if (exitStatus_) return exitStatus_;
  const Clock::time_point deadline = Clock::now() + limit;
  // Both streams end when the child exits, so they are read to their end first.
  while (!(output_.ended && error_.ended) && Clock::now() < deadline) Pump(deadline);
  for (;;) {
    int status = 0;
    const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) {
      Reap(status);
      return exitStatus_;
    }
    if (reaped < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ChildProcess::Reap(int status) {
  if (WIFEXITED(status)) {
    exitStatus_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exitStatus_ = 128 + WTERMSIG(status);
  } else {
    exitStatus_ = -1;
  }
}

std::string ChildProcess::AllOutput() const {
  std::string text;
  for (const std::string& line : output_.lines) text += line + "\n";
  text += output_.pending;
  text += "--- standard error ---\n";
  for (const std::string& line : error_.lines) text += line + "\n";
  return text + error_.pending;
}

}  // namespace TestSupport
