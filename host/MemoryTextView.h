// The stand-in host's text view: keeps every appended line, accepts appends from any thread,
// and can echo each line to a stream as it arrives (qmhost prints the activity log this way).
#pragma once

#include <chrono>
#include <condition_variable>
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
  // Echoes each line, as UTF-8, to `echo` when given.
  explicit MemoryTextView(std::ostream* echo = nullptr) : echo_(echo) {}

  void* Interface(int type) override;
  void AppendNarrowText(const char* line) override;
  void AppendWideText(const char16_t* line) override;
  void ApplySettings(unsigned flags, int mode) override;

  // Every append as it was given, in order.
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
  std::vector<std::u16string> appends_;
  unsigned settingsFlags_ = 0;
  int settingsMode_ = 0;
};

}  // namespace QMHost
