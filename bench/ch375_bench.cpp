// The whole card over the CH375 reader on station-sim, through libSORNCard.so: 16 card
// requests, 16 authentications and 64 block reads, each one cycle of open, time-outs,
// exchange, close and a 2 ms pause. Beside it the 96 pauses alone, the floor that the
// cycles' pacing sets; the ratio of the two is what the channel and the bus add. The
// simulator spins, so no thread wake-up is left in it; what is left is the bus work of
// each cycle, on caches the machine's other load empties during the pause, so the ratio
// moves with that load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SORNCard.h"
#include "sim_process.h"
#include "sorncard/ch375/tick_delay.h"
#include "sorncard_library.h"

namespace {

const unsigned char kTransport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr int kCycles = 16 + 16 + 64;

// The bus folder, set before the library first looks for it.
const std::string& BenchBus() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/cs-ch375-bench-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    ::setenv("CARDSTATION_VBUS", pattern, 1);
    return std::string(pattern);
  }();
  return dir;
}

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Reports the mean time per whole-card read and its ratio to 96 x 2 ms.
void BM_WholeCardReadOverCh375(benchmark::State& state) {
  simtest::SimProcess sim({"--no-reader", "--ch375", "--ch375-spin"}, BenchBus());
  if (SORN(bProbe)() != 1) state.SkipWithError("the CH375 reader was not found");
  std::vector<unsigned char> card(1024);
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    if (SORN(iRead)(kTransport, card.data(), 8192, 0) != 0) state.SkipWithError("read failed");
    total += Clock::now() - start;
  }
  const double meanMs = Milliseconds(total) / static_cast<double>(state.iterations());
  state.counters["cycles"] = kCycles;
  state.counters["ratio"] = meanMs / (kCycles * 2.0);
}
BENCHMARK(BM_WholeCardReadOverCh375)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_NinetySixPausesAlone(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kCycles; ++i) sorncard::ch375::TickDelay(2);
  }
}
BENCHMARK(BM_NinetySixPausesAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  BenchBus();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(BenchBus(), ec);
  return 0;
}
