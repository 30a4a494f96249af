// The whole-card read through libSORNCard.so against station-sim: 98 exchanges (LED on,
// 16 key loads and authentications, 64 block reads, LED off). Every exchange waits at
// least for the receiver's 5 ms rest after the previous answer, so the bound is 98 x 5 ms;
// with a device that answers D ms late it is 98 x max(5 ms, D + the bus round trip).
// Each run reports its mean time per read beside that bound, and their ratio.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SORNCard.h"
#include "sim_process.h"
#include "sorncard_library.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kExchanges = 98;
constexpr double kReceiverRestMs = 5;

struct Station {
  ~Station() {
    sim.reset();
    std::error_code ec;
    if (!bus.empty()) std::filesystem::remove_all(bus, ec);
  }
  std::string bus;
  std::unique_ptr<simtest::SimProcess> sim;
  double roundTripMs = 0;  // median raw request-to-answer time on the bus
  bool ready = false;
};

// The bus round trip, measured on a connection of its own before the library opens the
// reader (its receiver would otherwise see these answers too).
double MedianRoundTripMs(simtest::SimProcess& sim) {
  simtest::HidConnection raw(sim.HidPath());
  std::vector<double> times;
  for (int i = 0; i < 101; ++i) {
    const auto start = Clock::now();
    if (!raw.Exchange(0x02, {50, 0})) return -1;
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + 50, times.end());
  return times[50];
}

Station& TheStation() {
  static Station station;
  static const bool started = [] {
    char pattern[] = "/tmp/cs-sornbench-XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    ::setenv("CARDSTATION_VBUS", pattern, 1);  // before the library first looks
    station.bus = pattern;
    station.sim = std::make_unique<simtest::SimProcess>(std::vector<std::string>{}, pattern);
    station.roundTripMs = MedianRoundTripMs(*station.sim);
    station.ready = station.roundTripMs >= 0 && SORN(bProbe)() == 1 && SORN(iScanCard)() == 0;
    return true;
  }();
  (void)started;
  return station;
}

void BM_WholeCardRead(benchmark::State& state) {
  Station& station = TheStation();
  if (!station.ready) {
    state.SkipWithError("station-sim or the reader not reachable");
    return;
  }
  const auto delayMs = state.range(0);
  if (station.sim->Control("delay " + std::to_string(delayMs)) != "ok " + std::to_string(delayMs)) {
    state.SkipWithError("the simulator refused the answer delay");
    return;
  }
  const unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<unsigned char> card(1024);
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (SORN(iRead)(key, card.data(), 8192, 0) != 0) state.SkipWithError("read failed");
    totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  station.sim->Control("delay 0");
  const double perExchange =
      std::max(kReceiverRestMs, static_cast<double>(delayMs) + (delayMs > 0 ? station.roundTripMs : 0));
  const double boundMs = kExchanges * perExchange;
  const double meanMs = totalMs / static_cast<double>(state.iterations());
  state.counters["mean_ms"] = meanMs;
  state.counters["bound_ms"] = boundMs;
  state.counters["ratio"] = meanMs / boundMs;
  state.counters["round_trip_ms"] = station.roundTripMs;
}
BENCHMARK(BM_WholeCardRead)->ArgName("device_delay_ms")->Arg(0)->Arg(3)->Iterations(20)
    ->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
