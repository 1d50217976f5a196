// Every open connection of one run, across all workers. It enforces the cap on open connections
// and the cap on what one client address holds, by choosing which connections make way for a
// new one, and keeps the run's counters.
//
// A connection is established once a request on it has passed the before hook (the sign-in);
// until then it is cheap to open from anywhere, so it is the first to make way. Among the
// addresses, the one holding the most makes way first, so no single client can crowd out others.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace WebAccess::Http::detail {

class Worker;

struct ConnectionLimits {
  std::size_t maxConnections = 0;
  std::size_t maxPerAddress = 0;
  // Descriptors all connections together may hold; see kDescriptorsPerHttpConnection.
  std::size_t descriptorBudget = std::numeric_limits<std::size_t>::max();
};

// Threads: Admit() runs on the acceptor thread, MarkEstablished() and Release() on the workers'
// threads (or on the thread that tears a worker down); one mutex guards the entries. A chosen
// victim is only marked here; its worker closes it. A victim chosen because it was not yet
// established is spared if it became established meanwhile, which MarkEstablished() records.
// The ledger outlives every worker of its run.
class ConnectionLedger {
 public:
  struct Victim {
    Worker* worker;
    std::uint64_t id;
    // Chosen as not yet established: to be spared if it has become established since.
    bool onlyIfUnestablished;
  };

  struct Admission {
    // 0 when the new connection is refused.
    std::uint64_t id = 0;
    // Connections that make way; their workers are to close them.
    std::vector<Victim> victims;
  };

  explicit ConnectionLedger(ConnectionLimits limits) : limits_(limits) {}
  ConnectionLedger(ConnectionLedger const&) = delete;
  ConnectionLedger& operator=(ConnectionLedger const&) = delete;

  // Before any Admit(): a lower descriptor budget, what the process's limit leaves.
  void LowerDescriptorBudget(std::size_t budget);

  // A new connection, holding kDescriptorsPerHttpConnection descriptors.
  Admission Admit(std::string const& address, Worker& worker);
  // The connection is to hold `more` descriptors (an HTTP connection becoming a WebSocket).
  // Only connections not yet established make way for that; when that is not enough, nothing
  // changes and the result's id is 0.
  Admission Grow(std::uint64_t id, std::size_t more);
  void MarkEstablished(std::uint64_t id);
  // A request on the connection was answered by the before hook (a refused sign-in): of the
  // connections not established, such ones make way before those still on their first request.
  void MarkRefused(std::uint64_t id);
  void Release(std::uint64_t id);
  // The connection is served by another worker from now on.
  void MoveTo(std::uint64_t id, Worker& worker);

  void NoteReplyBacklog(std::size_t unsent) noexcept;
  void NoteHangUp() noexcept { hangUps_.fetch_add(1, std::memory_order_relaxed); }

  std::uint64_t Evicted() const noexcept { return evicted_.load(std::memory_order_relaxed); }
  std::uint64_t Refused() const noexcept { return refused_.load(std::memory_order_relaxed); }
  std::size_t LargestReplyBacklog() const noexcept { return largestReplyBacklog_.load(std::memory_order_relaxed); }
  std::uint64_t HangUps() const noexcept { return hangUps_.load(std::memory_order_relaxed); }

 private:
  struct Entry {
    std::string address;
    Worker* worker;
    std::size_t descriptors = 0;
    bool established = false;
    bool refused = false;
    bool makingWay = false;
  };

  // What one address holds, connections making way left out. Ids only grow, so the first of
  // each set is the oldest.
  struct Holding {
    std::set<std::uint64_t> all;
    std::set<std::uint64_t> unestablished;
    // Those of `unestablished` already refused once.
    std::set<std::uint64_t> refused;

    std::uint64_t FirstToMakeWay() const { return refused.empty() ? *unestablished.begin() : *refused.begin(); }
  };

  bool MakeRoomForAddress(std::string const& address, Admission& admission);
  bool MakeRoomInAll(std::string const& address, std::size_t descriptors, Admission& admission);
  bool OverLimits(std::size_t moreConnections, std::size_t moreDescriptors) const;
  void Refuse(Admission& admission);
  Holding const* LargestHoldingWithUnestablished() const;
  std::string const* LargestHolder() const;
  std::size_t HeldBy(std::string const& address) const;
  void MakeWay(std::uint64_t id, bool onlyIfUnestablished, Admission& admission);
  void TakeBack(std::uint64_t id);
  void Hold(std::uint64_t id, Entry const& entry);
  void Unhold(std::uint64_t id, Entry const& entry);

  ConnectionLimits limits_;
  std::mutex mutex_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Entry> open_;
  std::size_t held_ = 0;
  std::size_t heldDescriptors_ = 0;
  std::unordered_map<std::string, Holding> holdings_;

  std::atomic<std::uint64_t> evicted_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::size_t> largestReplyBacklog_{0};
  std::atomic<std::uint64_t> hangUps_{0};
};

}  // namespace WebAccess::Http::detail
