// Time per finished upload of a small file through the upload writer: creating the temporary
// file (Open) and publishing it under its final name (Finish: flush, attributes, the second
// containment proof and the no-replace rename). A plain program, not a Google Benchmark, so
// that the Windows build runs it under Wine as well; it prints the mean and the median of each
// step over all uploads.
//
// Usage: bench_publish [COUNT]
// COUNT uploads (default 1000) of 10 bytes each land in a new folder under the system's
// temporary directory, which is removed afterwards.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/UniqueTempFolder.h"
#include "web/transfers/UploadFileWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultCount = 1000;
constexpr std::string_view kContent = "0123456789";

struct Timings {
  std::vector<double> open;
  std::vector<double> finish;
};

double Microseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

void Report(const char* step, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  double sum = 0;
  for (const double value : values) sum += value;
  std::printf("%-8s mean %8.1f us   median %8.1f us   p95 %8.1f us\n", step, sum / values.size(),
              values[values.size() / 2], values[values.size() * 95 / 100]);
}

// False when an upload fails; the writer's error is printed.
bool Upload(const std::filesystem::path& folder, int index, Timings& timings) {
  WebAccess::UploadFileWriter writer;
  const std::u16string name = u"upload-" + std::filesystem::path(std::to_string(index)).u16string() + u".txt";
  const auto opening = Clock::now();
  const bool opened = writer.Open(folder.u16string(), name, static_cast<std::int64_t>(kContent.size()), {});
  const auto openedAt = Clock::now();
  if (!opened || !writer.Append(kContent)) {
    std::fprintf(stderr, "upload %d: %s\n", index, writer.Error().c_str());
    return false;
  }
  const auto finishing = Clock::now();
  const bool finished = writer.Finish();
  const auto finishedAt = Clock::now();
  if (!finished) {
    std::fprintf(stderr, "upload %d: %s\n", index, writer.Error().c_str());
    return false;
  }
  timings.open.push_back(Microseconds(openedAt - opening));
  timings.finish.push_back(Microseconds(finishedAt - finishing));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::stoi(argv[1])) : kDefaultCount;
  const auto target = TestSupport::CreateUniqueTempFolder("qm-publish-");

  Timings timings;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) ok = Upload(target, i, timings);
  std::error_code ignored;
  std::filesystem::remove_all(target, ignored);
  if (!ok) return 1;

  std::printf("%d uploads of %zu bytes\n", count, kContent.size());
  Report("Open", timings.open);
  Report("Finish", timings.finish);
  return 0;
}
