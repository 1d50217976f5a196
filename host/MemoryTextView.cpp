/*
 * Turns each append, narrow or wide, into UTF-16 text kept in a bounded deque under one mutex,
 * echoing it as UTF-8 when a stream is set, and then wakes waiters. Readers copy under the same
 * lock, so they may run on other threads.
 */
#include "host/MemoryTextView.h"

#include <algorithm>

#include "platform/Text.h"

namespace QMHost {

void* MemoryTextView::Interface(int type) {
  return type == Quillmoor::SDK::HostObjectType::TextView ? static_cast<Quillmoor::SDK::IMultiDataTextView*>(this)
                                                          : nullptr;
}

void MemoryTextView::AppendNarrowText(const char* line) {
  Store(Platform::Utf8ToUtf16Lenient(line != nullptr ? line : ""));
}

void MemoryTextView::AppendWideText(const char16_t* line) {
  Store(line != nullptr ? std::u16string(line) : std::u16string());
}

void MemoryTextView::ApplySettings(unsigned flags, int mode) {
  std::lock_guard lock(mutex_);
  settingsFlags_ = flags;
  settingsMode_ = mode;
}

void MemoryTextView::Store(std::u16string text) {
  {
    std::lock_guard lock(mutex_);
    // Echoing inside the lock keeps lines from different threads whole and in stored order on the
    // stream.
    if (echo_ != nullptr) {
      *echo_ << Platform::Utf16ToUtf8Lenient(text);
      echo_->flush();
    }
    // When the deque is full at kScrollbackLines, the oldest append is dropped first.
    if (appends_.size() == kScrollbackLines) appends_.pop_front();
    appends_.push_back(std::move(text));
  }
  appended_.notify_all();
}

std::vector<std::u16string> MemoryTextView::Appends() const {
  std::lock_guard lock(mutex_);
  return {appends_.begin(), appends_.end()};
}

std::vector<std::u16string> MemoryTextView::Lines() const {
  std::vector<std::u16string> lines;
  for (std::u16string text : Appends()) {
    if (!text.empty() && text.back() == u'\n') text.pop_back();
    lines.push_back(std::move(text));
  }
  return lines;
}

bool MemoryTextView::WaitForLine(const std::function<bool(const std::u16string&)>& matches,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is rechecked under the lock on each wake, so lines stored before the call count
  // too. One trailing line feed is removed before matching.
  return appended_.wait_for(lock, timeout, [&] {
    return std::any_of(appends_.begin(), appends_.end(), [&](std::u16string text) {
      if (!text.empty() && text.back() == u'\n') text.pop_back();
      return matches(text);
    });
  });
}

void MemoryTextView::ClearLines() {
  std::lock_guard lock(mutex_);
  appends_.clear();
}

}  // namespace QMHost
