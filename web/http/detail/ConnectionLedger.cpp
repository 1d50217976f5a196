#include "web/http/detail/ConnectionLedger.h"

#include <algorithm>

namespace WebAccess::Http::detail {

void ConnectionLedger::LowerMaxConnections(std::size_t cap) {
  std::lock_guard lock(mutex_);
  limits_.maxConnections = std::min(limits_.maxConnections, cap);
}

ConnectionLedger::Admission ConnectionLedger::Admit(std::string const& address, Worker& worker) {
  std::lock_guard lock(mutex_);
  Admission admission;
  auto const ofAddress = pendingByAddress_.find(address);
  if (ofAddress != pendingByAddress_.end() && ofAddress->second.size() >= limits_.maxPendingPerAddress)
    MakeWay(*ofAddress->second.begin(), admission);
  if (open_.size() - makingWay_ >= limits_.maxConnections) {
    if (pending_.empty()) {
      refused_.fetch_add(1, std::memory_order_relaxed);
      return admission;
    }
    MakeWay(*pending_.begin(), admission);
  }
  admission.id = nextId_++;
  open_.emplace(admission.id, Entry{address, &worker, Stage::Pending});
  pending_.insert(admission.id);
  pendingByAddress_[address].insert(admission.id);
  return admission;
}

void ConnectionLedger::MakeWay(std::uint64_t id, Admission& admission) {
  auto const found = open_.find(id);
  ForgetPending(id, found->second);
  found->second.stage = Stage::MakingWay;
  ++makingWay_;
  admission.victims.push_back(Victim{found->second.worker, id});
}

void ConnectionLedger::MarkCompleted(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto const found = open_.find(id);
  if (found == open_.end()) return;
  Entry& entry = found->second;
  if (entry.stage == Stage::Pending) ForgetPending(id, entry);
  if (entry.stage == Stage::MakingWay) --makingWay_;
  entry.stage = Stage::Completed;
}

void ConnectionLedger::Release(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto const found = open_.find(id);
  if (found == open_.end()) return;
  Entry const& entry = found->second;
  if (entry.stage == Stage::Pending) ForgetPending(id, entry);
  if (entry.stage == Stage::MakingWay) {
    --makingWay_;
    evicted_.fetch_add(1, std::memory_order_relaxed);
  }
  open_.erase(found);
}

void ConnectionLedger::ForgetPending(std::uint64_t id, Entry const& entry) {
  pending_.erase(id);
  auto const ofAddress = pendingByAddress_.find(entry.address);
  if (ofAddress == pendingByAddress_.end()) return;
  ofAddress->second.erase(id);
  if (ofAddress->second.empty()) pendingByAddress_.erase(ofAddress);
}

void ConnectionLedger::NoteReplyBacklog(std::size_t unsent) noexcept {
  std::size_t largest = largestReplyBacklog_.load(std::memory_order_relaxed);
  while (unsent > largest && !largestReplyBacklog_.compare_exchange_weak(largest, unsent, std::memory_order_relaxed)) {
  }
}

}  // namespace WebAccess::Http::detail
