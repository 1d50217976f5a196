/*
 * Counts the bytes held in all and per address under one mutex, and hands out reservations that
 * give their bytes back through Release when shrunk or destroyed. A request that does not fit is
 * queued with its callback. A release that leaves waiters starts a grant pass, which serves the
 * queue in order, stops at the first waiter the run cannot fit, skips those held back only by
 * their own address, and calls each grant with the lock released.
 */
#include "web/http/detail/MessageBudget.h"

#include "web/http/detail/Shield.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace WebAccess::Http::detail {

// ---- reservation --------------------------------------------------------------------------

MessageReservation::MessageReservation(std::shared_ptr<MessageBudget> budget, std::string address, std::size_t bytes)
    : budget_(std::move(budget)), address_(std::move(address)), bytes_(bytes) {}

MessageReservation::~MessageReservation() {
  // A default or moved-from reservation has no budget or no bytes, so nothing is released.
  ShrinkTo(0);
}

MessageReservation::MessageReservation(MessageReservation&& other) noexcept
    : budget_(std::move(other.budget_)), address_(std::move(other.address_)), bytes_(std::exchange(other.bytes_, 0)) {}

MessageReservation& MessageReservation::operator=(MessageReservation&& other) noexcept {
  if (this == &other) return *this;
  // This reservation's own room goes back before it takes the other's; the other is left with zero
  // bytes, so its destructor frees nothing.
  ShrinkTo(0);
  budget_ = std::move(other.budget_);
  address_ = std::move(other.address_);
  bytes_ = std::exchange(other.bytes_, 0);
  return *this;
}

MessageReservation MessageReservation::Split(std::size_t bytes) {
  // Asking for more than is held moves all of it: with 100 held, Split(150) returns 100 and leaves
  // 0. The budget is not called, since the total held is unchanged.
  bytes = std::min(bytes, bytes_);
  bytes_ -= bytes;
  return MessageReservation(budget_, address_, bytes);
}

void MessageReservation::Merge(MessageReservation other) {
  if (other.bytes_ == 0) return;
  // An empty default reservation has no budget, so it becomes the other outright rather than
  // counting bytes it could never give back.
  if (!budget_) {
    *this = std::move(other);
    return;
  }
  bytes_ += std::exchange(other.bytes_, 0);
}

void MessageReservation::ShrinkTo(std::size_t bytes) {
  // Only shrinking is done here: with 100 held, ShrinkTo(30) releases 70, and ShrinkTo(120) does
  // nothing.
  if (bytes >= bytes_ || !budget_) return;
  std::size_t const freed = bytes_ - bytes;
  bytes_ = bytes;
  budget_->Release(address_, freed);
}

// ---- budget -------------------------------------------------------------------------------

std::optional<MessageReservation> MessageBudget::Reserve(std::string const& address, std::size_t bytes,
                                                         std::size_t alreadyHeld, Grant granted) {
  // Zero bytes are granted at once, without the lock or the queue, and the callback is dropped.
  if (bytes == 0) return MessageReservation();
  std::lock_guard lock(mutex_);
  // Even when it fits, a newcomer queues behind any waiter that is not held back by its own
  // address.
  if (FitOf(address, bytes, alreadyHeld) == Fit::Fits && !SomeoneWaitsForTheRun()) {
    Hold(address, bytes);
    return MessageReservation(shared_from_this(), address, bytes);
  }
  ++waits_;
  waiters_.push_back(Waiter{address, bytes, alreadyHeld, std::move(granted)});
  return std::nullopt;
}

void MessageBudget::Release(std::string const& address, std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
    auto const entry = heldByAddress_.find(address);
    // The entry exists because every release matches an earlier Hold for that address; erasing at
    // zero keeps only addresses that hold something.
    entry->second -= bytes;
    if (entry->second == 0) heldByAddress_.erase(entry);
    if (waiters_.empty()) return;
    // Another thread is in GrantWhatFits; it sees lookAgain_ after its pass and scans again, so
    // this thread leaves.
    if (granting_) {
      lookAgain_ = true;
      return;
    }
    granting_ = true;
  }
  GrantWhatFits();
}

// Grants every waiter that fits now, in order, and calls them without the lock; repeats while
// releases came in meanwhile.
void MessageBudget::GrantWhatFits() {
  for (;;) {
    std::vector<std::pair<Grant, MessageReservation>> grants;
    {
      std::lock_guard lock(mutex_);
      for (auto waiter = waiters_.begin(); waiter != waiters_.end();) {
        Fit const fit = FitOf(waiter->address, waiter->bytes, waiter->alreadyHeld);
        // Nobody behind a waiter that needs room in the run overtakes it, as SomeoneWaitsForTheRun
        // also enforces for newcomers.
        if (fit == Fit::RunFull) break;
        if (fit == Fit::AddressFull) {
          ++waiter;
          continue;
        }
        Hold(waiter->address, waiter->bytes);
        grants.emplace_back(std::move(waiter->granted),
                            MessageReservation(shared_from_this(), waiter->address, waiter->bytes));
        waiter = waiters_.erase(waiter);
      }
      // granting_ is cleared under the lock, so a release after this point starts a new pass
      // itself.
      if (grants.empty() && !lookAgain_) {
        granting_ = false;
        return;
      }
      lookAgain_ = false;
    }
    // A grant whose connection is gone destroys its reservation here; that Release sees granting_
    // set and only sets lookAgain_, so there is no recursion.
    for (auto& [granted, reservation] : grants) CallShielded(granted, std::move(reservation));
  }
}

MessageBudget::Fit MessageBudget::FitOf(std::string const& address, std::size_t bytes, std::size_t alreadyHeld) const {
  auto const entry = heldByAddress_.find(address);
  std::size_t const byAddress = entry == heldByAddress_.end() ? 0 : entry->second;
  // With perAddressBytes 64 and 40 held by the address, a request of 30 is AddressFull and one of
  // 24 fits. The limits apply only when others hold more than the asker's own alreadyHeld, so an
  // oversized request still fits where nobody else holds anything; the min keeps the subtraction
  // from wrapping when the hold is over the limit.
  if (byAddress > alreadyHeld && bytes > limits_.perAddressBytes - std::min(byAddress, limits_.perAddressBytes))
    return Fit::AddressFull;
  if (held_ > alreadyHeld && bytes > limits_.totalBytes - std::min(held_, limits_.totalBytes)) return Fit::RunFull;
  return Fit::Fits;
}

// A newcomer does not overtake a waiter that only needs the run to have room.
bool MessageBudget::SomeoneWaitsForTheRun() const {
  return std::any_of(waiters_.begin(), waiters_.end(), [this](Waiter const& waiter) {
    return FitOf(waiter.address, waiter.bytes, waiter.alreadyHeld) != Fit::AddressFull;
  });
}

void MessageBudget::Hold(std::string const& address, std::size_t bytes) {
  held_ += bytes;
  heldByAddress_[address] += bytes;
  // The peak of the run's total hold, reported by LargestHeldBytes.
  largestHeld_ = std::max(largestHeld_, held_);
}

bool MessageBudget::HasWaiters() const {
  std::lock_guard lock(mutex_);
  return !waiters_.empty();
}

std::size_t MessageBudget::HeldBytes() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t MessageBudget::LargestHeldBytes() const {
  std::lock_guard lock(mutex_);
  return largestHeld_;
}

std::uint64_t MessageBudget::Waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

}  // namespace WebAccess::Http::detail
