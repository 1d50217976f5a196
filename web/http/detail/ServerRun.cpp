#include "web/http/detail/ServerRun.h"

#include "platform/ProcessLimits.h"
#include "web/http/detail/Shield.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace WebAccess::Http::detail {

namespace net = boost::asio;

ServerRun::ServerRun(std::shared_ptr<ServerConfig const> config)
    : config_(std::move(config)),
      ledger_(ConnectionLimits{config_->settings.maxConnections, config_->settings.maxConnectionsPerAddress}),
      messageBudget_(std::make_shared<MessageBudget>(MessageBudgetLimits{
          config_->settings.maxBufferedMessageBytes, config_->settings.maxBufferedMessageBytesPerAddress})) {}

ServerRun::~ServerRun() {
  RequestStop();
  Join();
}

std::future<void> ServerRun::Start() {
  auto future = done_.get_future();
  thread_ = std::thread([this] { Run(); });
  return future;
}

bool ServerRun::WaitForStart(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return started_ || ended_; });
  return started_;
}

void ServerRun::RequestStop() {
  net::post(acceptorContext_, [this] { StopOnAcceptorThread(); });
}

void ServerRun::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// The future is made ready as the last step of this thread, after every worker has ended and
// every connection has been released.
void ServerRun::Run() {
  std::exception_ptr failure;
  try {
    Serve();
  } catch (...) {
    failure = std::current_exception();
    StopWorkers();
  }
  MarkEnded();
  if (failure)
    done_.set_exception(failure);
  else
    done_.set_value();
}

void ServerRun::Serve() {
  auto const& settings = config_->settings;
  std::uint64_t const descriptors = Platform::RaiseOpenDescriptorLimit();
  if (descriptors > kDescriptorsKeptFree) ledger_.LowerDescriptorBudget(descriptors - kDescriptorsKeptFree);
  listener_.emplace(acceptorContext_, workers_, ledger_);
  listener_->Open(settings.bindAddress, settings.port);
  port_ = listener_->Port();

  unsigned const workerCount = std::max(2u, settings.concurrency) - 1;
  for (unsigned i = 0; i < workerCount; ++i)
    workers_.push_back(std::make_unique<Worker>(*config_, ledger_, *messageBudget_));
  // The last worker is the lane of the others. It runs below their priority and takes no new
  // connections, only the bulk they hand it, so that pages on busy processors do not wait behind
  // bulk. (One lane: on two cores two lanes carry the bulk no faster.)
  if (kSocketsMoveBetweenLoops && workers_.size() > 1) {
    for (std::size_t i = 0; i + 1 < workers_.size(); ++i) workers_[i]->SetLane(workers_.back().get());
    workers_.back()->CarryBulk();
  }
  for (auto& worker : workers_) worker->StartThread();

  listener_->Start();
  MarkStarted();
  while (!CallShielded([this] { acceptorContext_.run(); })) {
  }
  StopWorkers();
}

void ServerRun::StopOnAcceptorThread() {
  if (stopHandled_) return;
  stopHandled_ = true;
  if (listener_) listener_->Close();
  for (auto& worker : workers_) worker->RequestStop();
}

// Waits for the workers' threads, then destroys their event loops; handlers still pending there
// (and the responses and connections they hold) are released on this thread.
void ServerRun::StopWorkers() {
  if (!stopHandled_) {
    stopHandled_ = true;
    for (auto& worker : workers_) worker->RequestStop();
  }
  for (auto& worker : workers_) worker->Join();
  for (auto& worker : workers_) worker->CloseGate();
  workers_.clear();
  listener_.reset();
}

void ServerRun::MarkStarted() {
  std::lock_guard lock(mutex_);
  started_ = true;
  changed_.notify_all();
}

void ServerRun::MarkEnded() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

}  // namespace WebAccess::Http::detail
