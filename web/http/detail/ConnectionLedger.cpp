/*
 * Keeps the run's connection count, per-address counts and descriptor total under one mutex, and
 * picks which held connections make way for new ones. A victim leaves the counts as soon as it is
 * chosen, so its slot is free before its worker closes it. If the newcomer is refused after all,
 * every chosen victim is put back.
 */
#include "web/http/detail/ConnectionLedger.h"

#include <algorithm>

#include "web/http/Limits.h"

namespace WebAccess::Http::detail {

void ConnectionLedger::LowerDescriptorBudget(std::size_t budget) {
  std::lock_guard lock(mutex_);
  // Only ever lowers: a budget above the current one is ignored.
  limits_.descriptorBudget = std::min(limits_.descriptorBudget, budget);
}

ConnectionLedger::Admission ConnectionLedger::Admit(std::string const& address, Worker& worker) {
  std::lock_guard lock(mutex_);
  Admission admission;
  // The per-address check may already pick a victim; if the total caps then refuse, Refuse puts
  // that victim back, so a refused newcomer costs nobody a connection.
  if (!MakeRoomForAddress(address, admission) || !MakeRoomInAll(address, kDescriptorsPerHttpConnection, admission)) {
    Refuse(admission);
    return admission;
  }
  admission.id = nextId_++;
  Entry const& entry =
      open_.emplace(admission.id, Entry{address, &worker, kDescriptorsPerHttpConnection}).first->second;
  Hold(admission.id, entry);
  return admission;
}

ConnectionLedger::Admission ConnectionLedger::Grow(std::uint64_t id, std::size_t more) {
  std::lock_guard lock(mutex_);
  Admission admission;
  auto const found = open_.find(id);
  // An unknown id, or one already making way, gets id 0 without counting as refused.
  if (found == open_.end() || found->second.makingWay) return admission;
  while (OverLimits(0, more)) {
    Holding const* holding = LargestHoldingWithUnestablished();
    if (!holding) {
      Refuse(admission);
      return admission;
    }
    MakeWay(holding->FirstToMakeWay(), true, admission);
  }
  // The entry's own count grows too, so Unhold later takes back all of its descriptors.
  found->second.descriptors += more;
  heldDescriptors_ += more;
  admission.id = id;
  return admission;
}

// Nobody makes way for a connection that is not let in.
void ConnectionLedger::Refuse(Admission& admission) {
  for (auto const& victim : admission.victims) TakeBack(victim.id);
  admission.victims.clear();
  admission.id = 0;
  refused_.fetch_add(1, std::memory_order_relaxed);
}

bool ConnectionLedger::OverLimits(std::size_t moreConnections, std::size_t moreDescriptors) const {
  // Strictly greater: with maxConnections 100 and 99 held, one more still fits.
  return held_ + moreConnections > limits_.maxConnections ||
         heldDescriptors_ + moreDescriptors > limits_.descriptorBudget;
}

// An address at its cap gives up its oldest connection that has not been established; when all
// of them are, the new one is refused: an address never pushes out its own signed-in work.
bool ConnectionLedger::MakeRoomForAddress(std::string const& address, Admission& admission) {
  auto const holding = holdings_.find(address);
  // With maxPerAddress 4, an address holding 4 gives up one connection and is back at 3, so one
  // victim is enough.
  if (holding == holdings_.end() || holding->second.all.size() < limits_.maxPerAddress) return true;
  if (holding->second.unestablished.empty()) return false;
  MakeWay(holding->second.FirstToMakeWay(), true, admission);
  return true;
}

// With every slot taken, connections not yet established go first, from the address holding the
// most. Only when all are established does the largest holder give up its oldest connection,
// and only if that leaves it no smaller than the newcomer's address would become.
bool ConnectionLedger::MakeRoomInAll(std::string const& address, std::size_t descriptors, Admission& admission) {
  while (OverLimits(1, descriptors)) {
    if (Holding const* holding = LargestHoldingWithUnestablished()) {
      MakeWay(holding->FirstToMakeWay(), true, admission);
      continue;
    }
    std::string const* largest = LargestHolder();
    if (!largest) return false;
    Holding const& holding = holdings_.at(*largest);
    // The newcomer's address would hold HeldBy+1. Held 2 against a largest holder of 3 gives 3 >=
    // 3, so it is refused. Against 4, the holder drops to 3 and both end equal. When the largest
    // holder is the newcomer's own address, this always refuses.
    if (HeldBy(address) + 1 >= holding.all.size()) return false;
    MakeWay(*holding.all.begin(), false, admission);
  }
  return true;
}

ConnectionLedger::Holding const* ConnectionLedger::LargestHoldingWithUnestablished() const {
  Holding const* largest = nullptr;
  for (auto const& [address, holding] : holdings_) {
    if (holding.unestablished.empty()) continue;
    // Ties keep whichever holding the unordered map yields first, so which of two equal holders
    // makes way is unspecified.
    if (!largest || holding.all.size() > largest->all.size()) largest = &holding;
  }
  return largest;
}

std::string const* ConnectionLedger::LargestHolder() const {
  std::string const* largest = nullptr;
  std::size_t most = 0;
  for (auto const& [address, holding] : holdings_) {
    if (holding.all.size() <= most) continue;
    most = holding.all.size();
    largest = &address;
  }
  return largest;
}

std::size_t ConnectionLedger::HeldBy(std::string const& address) const {
  auto const holding = holdings_.find(address);
  return holding == holdings_.end() ? 0 : holding->second.all.size();
}

void ConnectionLedger::MakeWay(std::uint64_t id, bool onlyIfUnestablished, Admission& admission) {
  Entry& entry = open_.at(id);
  // Leaves the counts now, so the calling loops see the room at once.
  Unhold(id, entry);
  entry.makingWay = true;
  admission.victims.push_back(Victim{entry.worker, id, onlyIfUnestablished});
}

void ConnectionLedger::TakeBack(std::uint64_t id) {
  Entry& entry = open_.at(id);
  entry.makingWay = false;
  Hold(id, entry);
}

void ConnectionLedger::MarkEstablished(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto const found = open_.find(id);
  if (found == open_.end() || found->second.established) return;
  Entry& entry = found->second;
  // Only a connection chosen while unestablished gets here, since established ones returned above.
  // Hold counts it again without checking the caps, so the totals may exceed them until something
  // is released.
  if (entry.makingWay) {
    // Its worker spares it, so it holds its place again.
    entry.makingWay = false;
    entry.established = true;
    Hold(id, entry);
    return;
  }
  Holding& holding = holdings_[entry.address];
  holding.unestablished.erase(id);
  holding.refused.erase(id);
  entry.established = true;
}

void ConnectionLedger::MarkRefused(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto const found = open_.find(id);
  if (found == open_.end() || found->second.established || found->second.refused) return;
  found->second.refused = true;
  // While making way it is in no set; Hold adds it to `refused` if it is taken back.
  if (!found->second.makingWay) holdings_[found->second.address].refused.insert(id);
}

void ConnectionLedger::MoveTo(std::uint64_t id, Worker& worker) {
  std::lock_guard lock(mutex_);
  auto const found = open_.find(id);
  if (found != open_.end()) found->second.worker = &worker;
}

void ConnectionLedger::Release(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto const found = open_.find(id);
  if (found == open_.end()) return;
  Entry const& entry = found->second;
  // A victim left the counts when it was chosen, so unholding it again would count it down twice.
  if (entry.makingWay) {
    evicted_.fetch_add(1, std::memory_order_relaxed);
  } else {
    Unhold(id, entry);
  }
  open_.erase(found);
}

void ConnectionLedger::Hold(std::uint64_t id, Entry const& entry) {
  Holding& holding = holdings_[entry.address];
  holding.all.insert(id);
  if (!entry.established) holding.unestablished.insert(id);
  if (!entry.established && entry.refused) holding.refused.insert(id);
  ++held_;
  heldDescriptors_ += entry.descriptors;
}

void ConnectionLedger::Unhold(std::uint64_t id, Entry const& entry) {
  auto const holding = holdings_.find(entry.address);
  if (holding == holdings_.end()) return;
  holding->second.all.erase(id);
  holding->second.unestablished.erase(id);
  holding->second.refused.erase(id);
  --held_;
  heldDescriptors_ -= entry.descriptors;
  // Dropping emptied holdings keeps them out of the largest-holder searches.
  if (holding->second.all.empty()) holdings_.erase(holding);
}

void ConnectionLedger::NoteReplyBacklog(std::size_t unsent) noexcept {
  std::size_t largest = largestReplyBacklog_.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads largest, so the loop ends once the stored maximum is
  // at least unsent.
  while (unsent > largest && !largestReplyBacklog_.compare_exchange_weak(largest, unsent, std::memory_order_relaxed)) {
  }
}

}  // namespace WebAccess::Http::detail
