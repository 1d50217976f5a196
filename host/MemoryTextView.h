// The stand-in host's text view: keeps the latest appended lines as a terminal keeps its
// scrollback, accepts appends from any thread, and can echo each line to a stream as it arrives
// (qmhost prints the activity log this way).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "host/MemoryHostObject.h"
#include "sdk/TextView.h"

namespace QMHost {

class MemoryTextView final : public Quillmoor::SDK::IMultiDataTextView, public MemoryHostObject {
 public:
  // How many appends the view holds; older ones are dropped, so a sharing run that serves
  // requests for days keeps its memory. Each activity line is one append.
  static constexpr std::size_t kScrollbackLines = 10000;

  // Echoes each line, as UTF-8, to `echo` when given.
  explicit MemoryTextView(std::ostream* echo = nullptr) : echo_(echo) {}

  void* Interface(int type) override;
  void AppendNarrowText(const char* line) override;
  void AppendWideText(const char16_t* line) override;
  void ApplySettings(unsigned flags, int mode) override;

  // The latest appends (at most kScrollbackLines) as they were given, in order.
  std::vector<std::u16string> Appends() const;
  // The appended texts as lines, without their line feed.
  std::vector<std::u16string> Lines() const;
  // Waits until some line satisfies the predicate; false after the deadline.
  bool WaitForLine(const std::function<bool(const std::u16string&)>& matches, std::chrono::milliseconds timeout) const;
  void ClearLines();

 private:
  void Store(std::u16string text);

  std::ostream* echo_;
  mutable std::mutex mutex_;
  mutable std::condition_variable appended_;
  std::deque<std::u16string> appends_;
  unsigned settingsFlags_ = 0;
  int settingsMode_ = 0;
};

}  // namespace QMHost
