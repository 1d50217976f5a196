// Every open connection of one run, across all workers, in order of arrival. It enforces the cap
// on open connections and the cap on what one client address holds before completing a request,
// by choosing which connections make way for a new one, and keeps the run's counters.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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
  std::size_t maxPendingPerAddress = 0;
};

// Threads: Admit() runs on the acceptor thread, MarkCompleted() and Release() on the workers'
// threads (or on the thread that tears a worker down); one mutex guards the entries. A chosen
// victim is only marked here; its worker closes it, unless it completed a request meanwhile,
// which MarkCompleted() then records. The ledger outlives every worker of its run.
class ConnectionLedger {
 public:
  struct Victim {
    Worker* worker;
    std::uint64_t id;
  };

  struct Admission {
    // 0 when the new connection is refused: every open connection has completed a request.
    std::uint64_t id = 0;
    // Connections that make way; their workers are to close them.
    std::vector<Victim> victims;
  };

  explicit ConnectionLedger(ConnectionLimits limits) : limits_(limits) {}
  ConnectionLedger(ConnectionLedger const&) = delete;
  ConnectionLedger& operator=(ConnectionLedger const&) = delete;

  // Before any Admit(): a lower cap, for instance what the descriptor limit leaves.
  void LowerMaxConnections(std::size_t cap);

  Admission Admit(std::string const& address, Worker& worker);
  void MarkCompleted(std::uint64_t id);
  void Release(std::uint64_t id);

  void NoteReplyBacklog(std::size_t unsent) noexcept;

  std::uint64_t Evicted() const noexcept { return evicted_.load(std::memory_order_relaxed); }
  std::uint64_t Refused() const noexcept { return refused_.load(std::memory_order_relaxed); }
  std::size_t LargestReplyBacklog() const noexcept { return largestReplyBacklog_.load(std::memory_order_relaxed); }

 private:
  enum class Stage { Pending, MakingWay, Completed };

  struct Entry {
    std::string address;
    Worker* worker;
    Stage stage;
  };

  void MakeWay(std::uint64_t id, Admission& admission);
  void ForgetPending(std::uint64_t id, Entry const& entry);

  ConnectionLimits limits_;
  std::mutex mutex_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Entry> open_;
  std::size_t makingWay_ = 0;
  // Ids only grow, so the first of each set is the oldest.
  std::set<std::uint64_t> pending_;
  std::unordered_map<std::string, std::set<std::uint64_t>> pendingByAddress_;

  std::atomic<std::uint64_t> evicted_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::size_t> largestReplyBacklog_{0};
};

}  // namespace WebAccess::Http::detail
