#include "web/http/Application.h"

#include "web/http/detail/ServerConfig.h"
#include "web/http/detail/ServerRun.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace WebAccess::Http {

struct Application::Impl {
  std::shared_ptr<detail::ServerConfig> config = std::make_shared<detail::ServerConfig>();
  std::mutex mutex;
  std::unique_ptr<detail::ServerRun> run;

  detail::ServerConfig& Configurable() {
    std::lock_guard lock(mutex);
    if (run) throw std::logic_error("The application cannot be changed once it runs");
    return *config;
  }

  detail::ServerRun* CurrentRun() {
    std::lock_guard lock(mutex);
    return run.get();
  }
};

Application::Application() : impl_(std::make_unique<Impl>()) {}

Application::~Application() {
  // The run's destructor stops it and waits for its threads.
  impl_->run.reset();
}

Application& Application::SetMiddleware(std::shared_ptr<Middleware> middleware) {
  impl_->Configurable().middleware = std::move(middleware);
  return *this;
}

Application& Application::SetPort(std::uint16_t port) {
  impl_->Configurable().settings.port = port;
  return *this;
}

Application& Application::SetBindAddress(std::string address) {
  impl_->Configurable().settings.bindAddress = std::move(address);
  return *this;
}

Application& Application::SetConcurrency(unsigned threads) {
  impl_->Configurable().settings.concurrency = threads < 2 ? 2 : threads;
  return *this;
}

Application& Application::SetIdleTimeout(std::chrono::milliseconds timeout) {
  impl_->Configurable().settings.idleTimeout = timeout;
  return *this;
}

Application& Application::SetStallLimit(std::chrono::milliseconds limit) {
  impl_->Configurable().settings.stallLimit = limit;
  return *this;
}

Application& Application::SetConnectionLimits(std::size_t maxConnections, std::size_t maxConnectionsPerAddress) {
  auto& settings = impl_->Configurable().settings;
  settings.maxConnections = std::max<std::size_t>(1, maxConnections);
  settings.maxConnectionsPerAddress = std::max<std::size_t>(1, maxConnectionsPerAddress);
  return *this;
}

Application& Application::SetMessageMemoryLimits(std::size_t totalBytes, std::size_t perAddressBytes) {
  auto& settings = impl_->Configurable().settings;
  settings.maxBufferedMessageBytes = std::max<std::size_t>(1, totalBytes);
  settings.maxBufferedMessageBytesPerAddress = std::max<std::size_t>(1, perAddressBytes);
  return *this;
}

Application& Application::Route(std::string path, std::initializer_list<Method> methods, Handler handler) {
  impl_->Configurable().routes.Add(std::move(path), std::vector<Method>(methods), std::move(handler));
  return *this;
}

Application& Application::WebSocketRoute(std::string path, WebSocketRule rule) {
  impl_->Configurable().routes.AddWebSocket(std::move(path), std::move(rule));
  return *this;
}

std::future<void> Application::RunAsync() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->run) throw std::logic_error("The application runs only once");
  impl_->run = std::make_unique<detail::ServerRun>(impl_->config);
  return impl_->run->Start();
}

bool Application::WaitForServerStart(std::chrono::milliseconds timeout) {
  detail::ServerRun* run = impl_->CurrentRun();
  return run && run->WaitForStart(timeout);
}

std::uint16_t Application::BoundPort() const {
  detail::ServerRun* run = impl_->CurrentRun();
  return run ? run->BoundPort() : 0;
}

ServerCounters Application::Counters() const {
  detail::ServerRun* run = impl_->CurrentRun();
  if (!run) return {};
  auto const& ledger = run->Ledger();
  auto const& messages = run->Messages();
  return ServerCounters{ledger.Evicted(),
                        ledger.Refused(),
                        ledger.LargestReplyBacklog(),
                        messages.HeldBytes(),
                        messages.LargestHeldBytes(),
                        messages.Waits(),
                        ledger.HangUps()};
}

void Application::Stop() {
  if (detail::ServerRun* run = impl_->CurrentRun()) run->RequestStop();
}

}  // namespace WebAccess::Http
