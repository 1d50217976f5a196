// The registry of the transfers running at this moment: every download being streamed and
// every accepted upload not yet ended. The transfers dialog shows it and cancels from it; a
// row disappears the moment its transfer ends, whatever the outcome.
//
// Threads: every operation may run on any thread. One mutex guards the registry; each
// operation holds it only for its own map access and never calls out while holding it, so
// callers may hold their own locks (an upload connection's) when they call in. A row's counters
// are atomic and shared with whoever drives the transfer (TransferProgress).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace WebAccess {

enum class TransferDirection : std::uint32_t { Download = 0, Upload = 1 };

struct ActiveTransfer {
  std::uint64_t id = 0;
  TransferDirection direction = TransferDirection::Download;
  std::string clientAddress;
  std::u16string fileName;
  std::uint64_t totalBytes = 0;
  std::uint64_t bytesTransferred = 0;
  bool cancelRequested = false;
  std::int64_t startedAt = 0;   // monotonic clock, nanoseconds
  double bytesPerSecond = 0.0;  // filled in only in snapshot copies
};

// One row's counters, which the row and the transfer's driver share, so that progress takes
// neither the registry's lock nor a lookup: a download reports it three times per 16 KiB piece.
class TransferProgress {
 public:
  // Stores the progress. False tells the caller to stop: the host asked to cancel, or the row
  // is gone.
  bool Update(std::uint64_t bytes);

 private:
  friend class TransferActivity;

  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<bool> cancelRequested_{false};
  std::atomic<bool> removed_{false};
};

class TransferActivity {
 public:
  // Monotonic nanoseconds; replaceable so the speed computation can be checked exactly.
  using Clock = std::function<std::int64_t()>;

  TransferActivity();
  explicit TransferActivity(Clock clock);

  // Registers a new transfer; ids start at 1 and are never reused by this registry.
  std::uint64_t Begin(TransferDirection direction, std::string_view clientAddress, std::u16string_view fileName,
                      std::uint64_t totalBytes);
  // Stores the progress. False tells the caller to stop: the host asked to cancel, or the row
  // is gone.
  bool UpdateProgress(std::uint64_t id, std::uint64_t bytes);
  // The row's counters, to update without the registry; null for an absent id.
  std::shared_ptr<TransferProgress> ProgressOf(std::uint64_t id) const;
  void Remove(std::uint64_t id);
  // Copies of all rows with their average speed since they began; in no particular order.
  std::vector<ActiveTransfer> Snapshot() const;
  // True only for the request that marked a running row; a second request, or one for an
  // absent id, changes nothing.
  bool RequestCancel(std::uint64_t id);

 private:
  const Clock clock_;
  mutable std::mutex mutex_;
  struct Row {
    ActiveTransfer fixed;  // its counters are in `progress`
    std::shared_ptr<TransferProgress> progress;
  };

  std::uint64_t lastId_ = 0;
  std::unordered_map<std::uint64_t, Row> rows_;
};

}  // namespace WebAccess
