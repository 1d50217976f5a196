/*
 * Runs one worker's event loop on a thread of its own and keeps the registry of the connections it
 * serves. Each connection holds a ConnectionSlot. The slot counts it in live_, lists it in
 * connections_ under its ledger id, and gives back its ledger entry when destroyed. Sockets arrive
 * through Adopt, which posts straight to the loop, or through the gate for Carry and
 * AdoptWebSocket. MakeWay and RequestStop post onto the loop, so connections_ is touched only on
 * the worker's thread. On a WebSocket upgrade MoveTo hands the slot, its live count and its ledger
 * entry to another worker.
 */
#include "web/http/detail/Worker.h"

#include "web/http/detail/HttpConnection.h"
#include "web/http/detail/Shield.h"
#include "web/http/detail/WebSocketSession.h"

#include "platform/ThreadPriority.h"

#include <boost/asio/post.hpp>

#include <vector>

namespace WebAccess::Http::detail {

namespace net = boost::asio;
using tcp = net::ip::tcp;

ConnectionSlot::ConnectionSlot(Worker& worker, std::uint64_t id, bool established)
    : worker_(&worker), id_(id), established_(established) {}

// The moved-from slot gets a null worker_, so only the new slot undoes the count, the listing and
// the ledger entry.
ConnectionSlot::ConnectionSlot(ConnectionSlot&& other) noexcept
    : worker_(std::exchange(other.worker_, nullptr)), id_(other.id_), established_(other.established_) {}

ConnectionSlot::~ConnectionSlot() {
  // Null after a move or MoveTo: the entry now belongs to another slot, which releases it.
  if (!worker_) return;
  // Undoes the three things a live slot stands for: its listing, Adopt's or MoveTo's increment of
  // live_, and its ledger admission.
  worker_->connections_.erase(id_);
  worker_->live_.fetch_sub(1, std::memory_order_relaxed);
  worker_->ledger_.Release(id_);
}

void ConnectionSlot::Bind(std::weak_ptr<Closable> connection) {
  // operator[] creates the entry when missing, so after MoveTo the first Bind lists the connection
  // on the new worker.
  auto& listed = worker_->connections_[id_];
  listed.connection = std::move(connection);
  listed.established = established_;
}

bool ConnectionSlot::Grow(std::size_t more) {
  ConnectionLedger::Admission const admission = worker_->ledger_.Grow(id_, more);
  // Each victim is closed through its own worker's MakeWay, which posts, so the close runs on that
  // worker's thread even when the victim belongs to another worker.
  for (auto const& victim : admission.victims) victim.worker->MakeWay(victim.id, victim.onlyIfUnestablished);
  // An admission id of 0 means the ledger refused the extra descriptors.
  return admission.id != 0;
}

ConnectionSlot ConnectionSlot::MoveTo(Worker& worker) {
  // Nulling worker_ keeps this slot's destructor from releasing the ledger entry, which lives on
  // in the returned slot.
  Worker* const from = std::exchange(worker_, nullptr);
  from->connections_.erase(id_);
  from->live_.fetch_sub(1, std::memory_order_relaxed);
  worker.live_.fetch_add(1, std::memory_order_relaxed);
  from->ledger_.MoveTo(id_, worker);
  return ConnectionSlot(worker, id_, established_);
}

void ConnectionSlot::MarkRefused() {
  // Only a connection not yet established counts as refused.
  if (!established_) worker_->ledger_.MarkRefused(id_);
}

void ConnectionSlot::MarkEstablished() {
  // Repeated calls do nothing, so the ledger hears of each connection once.
  if (established_) return;
  established_ = true;
  worker_->connections_[id_].established = true;
  worker_->ledger_.MarkEstablished(id_);
}

Worker::Worker(ServerConfig const& config, ConnectionLedger& ledger, MessageBudget& messageBudget)
    : config_(config),
      ledger_(ledger),
      messageBudget_(messageBudget),
      guard_(net::make_work_guard(context_)),
      gate_(std::make_shared<WorkerGate>(context_)) {}

Worker::~Worker() {
  // Later posts from responses and WebSocket handles that outlive the worker are then dropped
  // instead of reaching the destroyed event loop.
  gate_->Close();
}

void Worker::StartThread() {
  thread_ = std::thread([this] {
    // Only the lane lowers its priority.
    if (carriesBulk_) Platform::LowerCurrentThreadPriority();
    // Handlers shield what they call; this only keeps a stray exception from ending the process.
    while (!CallShielded([this] { context_.run(); })) {
    }
  });
}

void Worker::Join() {
  // Join without StartThread, or a second Join, does nothing.
  if (thread_.joinable()) thread_.join();
}

void Worker::Adopt(tcp::socket socket, std::string remoteAddress, std::uint64_t ledgerId) {
  // Counted at once on the acceptor thread, so Load already sees the connection before the posted
  // task runs. The slot made in the task takes over this count and decrements it when destroyed.
  live_.fetch_add(1, std::memory_order_relaxed);
  net::post(context_, [this, socket = std::move(socket), remoteAddress = std::move(remoteAddress), ledgerId]() mutable {
    // New connections start unestablished, so they are the first allowed to make way.
    auto connection = std::make_shared<HttpConnection>(std::move(socket), std::move(remoteAddress), *this,
                                                       ConnectionSlot(*this, ledgerId));
    connection->Start();
  });
}

void Worker::Carry(LooseSocket socket, StreamCallbacks callbacks, std::uint64_t sent,
                   CarriedStream::HandBack handBack) {
  bool const posted =
      gate_->Post([this, socket = std::move(socket), callbacks = std::move(callbacks), sent, handBack]() mutable {
        auto const stream = std::make_shared<CarriedStream>(*this, std::move(handBack));
        stream->Start(std::move(socket), std::move(callbacks), sent);
      });
  // A closed gate drops the task and the socket it holds. handBack was captured by copy, so it is
  // still here to report the failure with an empty socket.
  if (!posted) handBack(StreamedBodyWriter::Outcome::Failed, LooseSocket());
}

void Worker::AdoptWebSocket(LooseSocket socket, WebSocketRule const& rule, std::shared_ptr<Request const> request,
                            ConnectionSlot slot, BeastRequest upgrade) {
  // rule is captured by reference and must outlive the task. If the gate drops the task, the
  // captured slot is destroyed with it and releases its ledger entry.
  gate_->Post([this, socket = std::move(socket), &rule, request = std::move(request), slot = std::move(slot),
               upgrade = std::move(upgrade)]() mutable {
    tcp::socket adopted(context_);
    // When the socket cannot be adopted, the session is never made, and the slot dies here with
    // the task.
    if (!detail::Adopt(adopted, std::move(socket))) return;
    auto session = std::make_shared<WebSocketSession>(boost::beast::tcp_stream(std::move(adopted)), rule,
                                                      std::move(request), *this, std::move(slot));
    session->Accept(std::move(upgrade));
  });
}

void Worker::MakeWay(std::uint64_t ledgerId, bool onlyIfUnestablished) {
  net::post(context_, [this, ledgerId, onlyIfUnestablished] {
    auto const listed = connections_.find(ledgerId);
    // The connection may have ended since the ledger chose it. One chosen as unestablished that
    // has been marked established since is spared.
    if (listed == connections_.end() || (onlyIfUnestablished && listed->second.established)) return;
    // The weak pointer fails to lock once the connection is gone.
    if (auto connection = listed->second.connection.lock()) connection->CloseForStop();
  });
}

void Worker::RequestStop() {
  net::post(context_, [this] {
    stopping_ = true;
    CloseAll();
    // Once the guard is gone, run() returns as soon as the closed connections' pending handlers
    // have run out.
    guard_.reset();
  });
}

void Worker::CloseAll() {
  // The weak pointers are copied first, so an erase from connections_ by a slot's destructor
  // during a close cannot invalidate the loop.
  std::vector<std::weak_ptr<Closable>> open;
  open.reserve(connections_.size());
  for (auto const& [id, listed] : connections_) open.push_back(listed.connection);
  for (auto const& weak : open) {
    if (auto connection = weak.lock()) connection->CloseForStop();
  }
}

}  // namespace WebAccess::Http::detail
