// A program run as a child process with its standard input, output and error on pipes, for
// tests that treat a program as a person or a script would. Every wait has a deadline; a child
// still running when the object goes is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

class ChildProcess {
 public:
  // Starts `arguments[0]` (a path) with the rest as its arguments; throws when it cannot.
  explicit ChildProcess(const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool WriteInput(std::string_view text);
  void CloseInput();
  bool Signal(int signal) const;

  // The first complete line of standard output (or error) that matches, waiting for more
  // output until the deadline; nothing when the deadline passes or the stream ends first.
  std::optional<std::string> WaitForOutputLine(const std::function<bool(const std::string&)>& matches,
                                               std::chrono::milliseconds limit);
  std::optional<std::string> WaitForErrorLine(const std::function<bool(const std::string&)>& matches,
                                              std::chrono::milliseconds limit);

  // The exit status (or 128 + the signal that ended it), reading all output meanwhile;
  // nothing when the child has not ended within the limit.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit);

  // Complete lines seen so far, without their line feeds.
  const std::vector<std::string>& OutputLines() const { return output_.lines; }
  const std::vector<std::string>& ErrorLines() const { return error_.lines; }
  std::string AllOutput() const;

 private:
  struct Stream {
    int fd = -1;
    std::string pending;
    std::vector<std::string> lines;
    bool ended = false;
  };
  using Clock = std::chrono::steady_clock;

  // Reads whatever either stream has, waiting until the deadline for something to arrive;
  // false when nothing arrived before it.
  bool Pump(Clock::time_point deadline);
  static void Take(Stream& stream);
  std::optional<std::string> WaitForLine(Stream& stream, const std::function<bool(const std::string&)>& matches,
                                         std::chrono::milliseconds limit);
  void Reap(int status);

  pid_t pid_ = -1;
  int input_ = -1;
  Stream output_;
  Stream error_;
  std::optional<int> exitStatus_;
};

}  // namespace TestSupport
