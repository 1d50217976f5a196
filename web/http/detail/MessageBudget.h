// The memory one run lets WebSocket messages take: the bytes of messages being read and of those
// a handler keeps, in all and per client address. A connection that needs more room than is
// left waits, without reading, until others give some back; without this, every connection
// holding an almost complete large message costs that much, thousands of times over.
//
// Why no connection waits for ever on others that wait too: a connection asks for room only
// before it reads on, and for all that its message can still need (a message whose last frame
// is known asks for exactly that frame, one whose length is unknown for as much as its rule
// lets it grow), so a connection holding room never needs more to finish its message. Whoever
// waits holds at most the head of a message. A request is granted when the run and the address
// both have room for it, or nobody else holds anything there, so no single request is too large
// to be granted ever; the run's hold stays within its limit, or one message when that is larger.
// Waiters are served in order, except that one waiting only because its own address holds its
// share is passed over, so a client that holds its share (stalled uploads, say) never holds up
// another address's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace WebAccess::Http::detail {

class MessageBudget;

// Room granted by the budget to one address, given back when destroyed (or shrunk). Move-only;
// any thread may hold and destroy it, also after the run.
class MessageReservation {
 public:
  MessageReservation() = default;
  ~MessageReservation();
  MessageReservation(MessageReservation&& other) noexcept;
  MessageReservation& operator=(MessageReservation&& other) noexcept;
  MessageReservation(MessageReservation const&) = delete;
  MessageReservation& operator=(MessageReservation const&) = delete;

  std::size_t Bytes() const noexcept { return bytes_; }
  // Moves `bytes` of this room into a reservation of its own, for memory that changes hands.
  MessageReservation Split(std::size_t bytes);
  // Takes over another reservation of the same budget and address.
  void Merge(MessageReservation other);
  // Gives back all but `bytes`.
  void ShrinkTo(std::size_t bytes);

 private:
  friend class MessageBudget;
  MessageReservation(std::shared_ptr<MessageBudget> budget, std::string address, std::size_t bytes);

  std::shared_ptr<MessageBudget> budget_;
  std::string address_;
  std::size_t bytes_ = 0;
};

struct MessageBudgetLimits {
  std::size_t totalBytes = 0;
  std::size_t perAddressBytes = 0;
};

// Ownership and threads: the run creates it; every reservation shares it, so it outlives them.
// One mutex guards the counts and the waiters; callbacks are called with it released, on
// whatever thread gave the room back, so they only post to their connection's own thread.
class MessageBudget : public std::enable_shared_from_this<MessageBudget> {
 public:
  using Grant = std::function<void(MessageReservation)>;

  explicit MessageBudget(MessageBudgetLimits limits) : limits_(limits) {}
  MessageBudget(MessageBudget const&) = delete;
  MessageBudget& operator=(MessageBudget const&) = delete;

  // Room for `bytes` more for `address`, asked by one that holds `alreadyHeld` and keeps it
  // while it waits: at once, or nothing and later through `granted`. A grant nobody takes any
  // longer is simply destroyed, which gives the room back.
  std::optional<MessageReservation> Reserve(std::string const& address, std::size_t bytes, std::size_t alreadyHeld,
                                            Grant granted);

  // True while some connection waits for room: memory kept only for reuse should then go.
  bool HasWaiters() const;
  std::size_t HeldBytes() const;
  std::size_t LargestHeldBytes() const;
  // How many requests had to wait for room.
  std::uint64_t Waits() const;

 private:
  friend class MessageReservation;

  struct Waiter {
    std::string address;
    std::size_t bytes;
    std::size_t alreadyHeld;
    Grant granted;
  };

  enum class Fit { Fits, AddressFull, RunFull };

  void Release(std::string const& address, std::size_t bytes);
  void GrantWhatFits();
  Fit FitOf(std::string const& address, std::size_t bytes, std::size_t alreadyHeld) const;
  bool SomeoneWaitsForTheRun() const;
  void Hold(std::string const& address, std::size_t bytes);

  MessageBudgetLimits const limits_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  std::size_t largestHeld_ = 0;
  std::uint64_t waits_ = 0;
  std::unordered_map<std::string, std::size_t> heldByAddress_;
  std::deque<Waiter> waiters_;
  // One thread at a time hands out grants; a release meanwhile only asks it to look again, so
  // a grant that is given back at once (its connection is gone) does not recurse.
  bool granting_ = false;
  bool lookAgain_ = false;
};

}  // namespace WebAccess::Http::detail
