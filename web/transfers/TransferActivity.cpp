#include "web/transfers/TransferActivity.h"

#include <utility>

#include "platform/Clock.h"

namespace WebAccess {
namespace {

constexpr double kNanosecondsPerSecond = 1'000'000'000.0;

std::int64_t MonotonicNow() {
  return static_cast<std::int64_t>(Platform::MonotonicNanoseconds());
}

}  // namespace

bool TransferProgress::Update(std::uint64_t bytes) {
  bytes_.store(bytes, std::memory_order_relaxed);
  return !cancelRequested_.load(std::memory_order_acquire) && !removed_.load(std::memory_order_acquire);
}

TransferActivity::TransferActivity() : TransferActivity(MonotonicNow) {}

TransferActivity::TransferActivity(Clock clock) : clock_(std::move(clock)) {}

std::uint64_t TransferActivity::Begin(TransferDirection direction, std::string_view clientAddress,
                                      std::u16string_view fileName, std::uint64_t totalBytes) {
  Row row;
  row.fixed.direction = direction;
  row.fixed.clientAddress = clientAddress;
  row.fixed.fileName = fileName;
  row.fixed.totalBytes = totalBytes;
  row.fixed.startedAt = clock_();
  row.progress = std::make_shared<TransferProgress>();
  std::lock_guard lock(mutex_);
  row.fixed.id = ++lastId_;
  const std::uint64_t id = row.fixed.id;
  rows_.emplace(id, std::move(row));
  return id;
}

bool TransferActivity::UpdateProgress(std::uint64_t id, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  const auto row = rows_.find(id);
  return row != rows_.end() && row->second.progress->Update(bytes);
}

std::shared_ptr<TransferProgress> TransferActivity::ProgressOf(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  const auto row = rows_.find(id);
  return row == rows_.end() ? nullptr : row->second.progress;
}

void TransferActivity::Remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto row = rows_.find(id);
  if (row == rows_.end()) return;
  row->second.progress->removed_.store(true, std::memory_order_release);
  rows_.erase(row);
}

std::vector<ActiveTransfer> TransferActivity::Snapshot() const {
  std::lock_guard lock(mutex_);
  const std::int64_t now = clock_();
  std::vector<ActiveTransfer> rows;
  rows.reserve(rows_.size());
  for (const auto& [id, row] : rows_) {
    ActiveTransfer& copy = rows.emplace_back(row.fixed);
    copy.bytesTransferred = row.progress->bytes_.load(std::memory_order_relaxed);
    copy.cancelRequested = row.progress->cancelRequested_.load(std::memory_order_acquire);
    const double elapsed = static_cast<double>(now - copy.startedAt) / kNanosecondsPerSecond;
    copy.bytesPerSecond = elapsed > 0 ? static_cast<double>(copy.bytesTransferred) / elapsed : 0.0;
  }
  return rows;
}

bool TransferActivity::RequestCancel(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto row = rows_.find(id);
  return row != rows_.end() && !row->second.progress->cancelRequested_.exchange(true, std::memory_order_acq_rel);
}

}  // namespace WebAccess
