/*
 * Joins console input and SIGINT/SIGTERM into one wait. The handler writes a byte to a pipe, and
 * the loop polls that pipe alongside standard input. InstallStopHandlers must run first, since it
 * creates the pipe.
 */
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/CommandInput.h"

namespace QMHost {
namespace {

// SIGINT and SIGTERM end the main loop through this pipe.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  // write may be called from a signal handler; a failed write is ignored.
  [[maybe_unused]] const ssize_t ignored = write(signalPipe[1], &byte, 1);
}

}  // namespace

void InstallStopHandlers() {
  if (pipe(signalPipe) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void ReadCommandsUntilStop(const std::function<bool(const std::string&)>& onLine) {
  bool inputOpen = true;
  std::string pending;
  for (;;) {
    pollfd watched[2] = {{signalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // Once input has closed, only the pipe is watched; -1 waits with no timeout.
    if (poll(watched, inputOpen ? 2 : 1, -1) < 0) {
      // When a signal interrupts poll, the loop retries, and the next poll sees the pipe's byte.
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0) return;
    if (!inputOpen || watched[1].revents == 0) continue;
    char buffer[1024];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      inputOpen = false;
      continue;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    // Each complete line is passed on without its newline. An unfinished tail waits in pending for
    // more input.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      if (!onLine(pending.substr(0, end))) return;
    }
  }
}

}  // namespace QMHost
