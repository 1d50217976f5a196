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

TransferActivity::TransferActivity() : TransferActivity(MonotonicNow) {}

TransferActivity::TransferActivity(Clock clock) : clock_(std::move(clock)) {}

std::uint64_t TransferActivity::Begin(TransferDirection direction, std::string_view clientAddress,
                                      std::u16string_view fileName, std::uint64_t totalBytes) {
  ActiveTransfer row;
  row.direction = direction;
  row.clientAddress = clientAddress;
  row.fileName = fileName;
  row.totalBytes = totalBytes;
  row.startedAt = clock_();
  std::lock_guard lock(mutex_);
  row.id = ++lastId_;
  const std::uint64_t id = row.id;
  rows_.emplace(id, std::move(row));
  return id;
}

bool TransferActivity::UpdateProgress(std::uint64_t id, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  const auto row = rows_.find(id);
  if (row == rows_.end()) return false;
  row->second.bytesTransferred = bytes;
  return !row->second.cancelRequested;
}

void TransferActivity::Remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  rows_.erase(id);
}

std::vector<ActiveTransfer> TransferActivity::Snapshot() const {
  std::lock_guard lock(mutex_);
  const std::int64_t now = clock_();
  std::vector<ActiveTransfer> rows;
  rows.reserve(rows_.size());
  for (const auto& [id, row] : rows_) {
    ActiveTransfer& copy = rows.emplace_back(row);
    const double elapsed = static_cast<double>(now - row.startedAt) / kNanosecondsPerSecond;
    copy.bytesPerSecond = elapsed > 0 ? static_cast<double>(row.bytesTransferred) / elapsed : 0.0;
  }
  return rows;
}

bool TransferActivity::RequestCancel(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto row = rows_.find(id);
  if (row == rows_.end() || row->second.cancelRequested) return false;
  row->second.cancelRequested = true;
  return true;
}

}  // namespace WebAccess
