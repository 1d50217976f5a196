#include <windows.h>

#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "host/CommandInput.h"

namespace QMHost {
namespace {

// Standard input has no wait that can be combined with a stop request, so a reader thread
// queues the lines and the console control handler posts the stop.
struct Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines;
  bool inputEnded = false;
  bool stopRequested = false;
};

Inbox& TheInbox() {
  static Inbox* inbox = new Inbox;  // outlives the reader thread, which may still block at exit
  return *inbox;
}

BOOL WINAPI OnConsoleControl(DWORD) {
  Inbox& inbox = TheInbox();
  {
    std::lock_guard lock(inbox.mutex);
    inbox.stopRequested = true;
  }
  inbox.changed.notify_all();
  return TRUE;
}

void ReadLines() {
  Inbox& inbox = TheInbox();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::lock_guard lock(inbox.mutex);
    inbox.lines.push_back(line);
    inbox.changed.notify_all();
  }
  std::lock_guard lock(inbox.mutex);
  inbox.inputEnded = true;
  inbox.changed.notify_all();
}

}  // namespace

void InstallStopHandlers() {
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void ReadCommandsUntilStop(const std::function<bool(const std::string&)>& onLine) {
  Inbox& inbox = TheInbox();
  // Blocked in a read when the program ends; the process exit ends it.
  std::thread(ReadLines).detach();
  std::unique_lock lock(inbox.mutex);
  for (;;) {
    inbox.changed.wait(lock, [&] { return inbox.stopRequested || !inbox.lines.empty(); });
    if (inbox.stopRequested) return;
    const std::string line = std::move(inbox.lines.front());
    inbox.lines.pop_front();
    lock.unlock();
    const bool goOn = onLine(line);
    lock.lock();
    if (!goOn) return;
  }
}

}  // namespace QMHost
