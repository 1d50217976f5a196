// Requests per second of one page over loopback: N keep-alive connections, each on its own
// thread, ask for the same target one request after another for a fixed time. A plain program
// so bench/compare.sh can run the same load against qmhost and nginx; the client shares the
// machine's cores with the server, alike for both.
//
// Usage: bench_requests --port P --target /PATH?QUERY [--connections N] [--seconds S | --requests R]
//                       [--measure rate|latency]
// With --requests the connections together send R requests, however long that takes, instead of
// sending for S seconds (bench/compare.sh drives a long run of qmhost this way).
// Prints "requests=R failed=F seconds=T rate=R/T", or with --measure latency the time each
// request took from sending to its whole reply: "requests=R failed=F seconds=T reconnects=C
// p50_ms=X p99_ms=Y" (bench/compare.sh samples one connection so, beside other load it starts).
// Fails when more than one request in a thousand failed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "web/http/testing/HttpTestClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using WebAccess::Http::Testing::HttpTestClient;

constexpr std::chrono::milliseconds kRequestTimeout{10000};
// A browser reads a reply in large pieces; so does this client, or its own reads (a dozen for
// a page of a few kilobytes) would be most of what it measures.
constexpr std::size_t kReadPieceBytes = 64 * 1024;

enum class Measure { Rate, Latency };

struct Options {
  std::uint16_t port = 0;
  std::string target;
  int connections = 32;
  double seconds = 5;
  long requests = 0;  // when above 0, the run ends after this many requests instead
  Measure measure = Measure::Rate;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--port")
      options.port = static_cast<std::uint16_t>(std::stoi(value));
    else if (name == "--target")
      options.target = value;
    else if (name == "--connections")
      options.connections = std::max(1, std::stoi(value));
    else if (name == "--seconds")
      options.seconds = std::max(0.5, std::stod(value));
    else if (name == "--requests")
      options.requests = std::max(1L, std::stol(value));
    else if (name == "--measure" && (value == "rate" || value == "latency"))
      options.measure = value == "rate" ? Measure::Rate : Measure::Latency;
    else
      throw std::invalid_argument("unknown option or value " + name + " " + value);
  }
  if (argc % 2 == 0 || options.port == 0 || options.target.empty()) {
    throw std::invalid_argument("needs --port P --target /PATH");
  }
  return options;
}

// The value below which the given share of the samples lie (nearest rank).
double Percentile(std::vector<double>& samples, double share) {
  if (samples.empty()) return 0;
  const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(share * static_cast<double>(samples.size()))));
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(rank - 1), samples.end());
  return samples[rank - 1];
}

int Run(const Options& options) {
  std::atomic<long> done{0};
  std::atomic<long> failed{0};
  std::atomic<long> reconnects{0};
  std::atomic<bool> stop{false};
  std::atomic<long> issued{0};
  // Each connection takes the right to send one more request before sending it.
  const auto mayContinue = [&] {
    if (stop.load(std::memory_order_relaxed)) return false;
    return options.requests == 0 || issued.fetch_add(1, std::memory_order_relaxed) < options.requests;
  };
  std::mutex latenciesLock;
  std::vector<double> latenciesMs;
  const bool timeEach = options.measure == Measure::Latency;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < options.connections; ++i) {
    threads.emplace_back([&] {
      const auto connect = [&] {
        auto client = std::make_unique<HttpTestClient>(options.port, 0, kRequestTimeout);
        client->ReadInPiecesOf(kReadPieceBytes);
        return client;
      };
      std::vector<double> mine;
      auto client = connect();
      while (mayContinue()) {
        const auto sent = Clock::now();
        // A request that has to connect again waits for that too, as a browser's would.
        if (!client->IsConnected()) {
          client = connect();
          reconnects.fetch_add(1, std::memory_order_relaxed);
        }
        const auto reply = client->Get(options.target, {}, kRequestTimeout);
        if (reply.status == 200) {
          done.fetch_add(1, std::memory_order_relaxed);
          if (timeEach) mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        } else {
          failed.fetch_add(1, std::memory_order_relaxed);
        }
      }
      const std::lock_guard guard(latenciesLock);
      latenciesMs.insert(latenciesMs.end(), mine.begin(), mine.end());
    });
  }
  if (options.requests == 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    stop = true;
  }
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("requests=%ld failed=%ld seconds=%.3f ", done.load(), failed.load(), seconds);
  if (timeEach) {
    const double p50 = Percentile(latenciesMs, 0.50);
    std::printf("reconnects=%ld p50_ms=%.3f p99_ms=%.3f\n", reconnects.load(), p50, Percentile(latenciesMs, 0.99));
  } else {
    std::printf("rate=%.1f\n", static_cast<double>(done.load()) / seconds);
  }
  return failed.load() * 1000 <= done.load() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::cerr << "bench_requests: " << error.what() << std::endl;
    return 1;
  }
}
