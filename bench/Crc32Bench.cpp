// The zip CRC-32 by each method the processor has, over 16 KiB pieces as the zip stream hands
// them over (one piece stays in the cache, as it does after the read that fills it).
#include <benchmark/benchmark.h>

#include <string>

#include "web/transfers/Crc32.h"

namespace {

using WebAccess::Crc32Method;

constexpr std::size_t kPieceBytes = 16384;

void UpdatePiece(benchmark::State& state, Crc32Method method) {
  if (!WebAccess::HasCrc32Method(method)) {
    state.SkipWithError("this processor lacks the method");
    return;
  }
  std::string piece(kPieceBytes, '\0');
  for (std::size_t at = 0; at < piece.size(); ++at) piece[at] = static_cast<char>(at * 131 + 7);
  std::uint32_t crc = 0;
  for (auto _ : state) {
    crc = WebAccess::UpdateCrc32Using(method, crc, piece.data(), piece.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPieceBytes));
}

BENCHMARK_CAPTURE(UpdatePiece, Tables, Crc32Method::Tables);
BENCHMARK_CAPTURE(UpdatePiece, Carryless128, Crc32Method::Carryless128);
BENCHMARK_CAPTURE(UpdatePiece, Carryless256, Crc32Method::Carryless256);
BENCHMARK_CAPTURE(UpdatePiece, Carryless512, Crc32Method::Carryless512);

}  // namespace

BENCHMARK_MAIN();
