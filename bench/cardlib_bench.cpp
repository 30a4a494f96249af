// The CPU-card library end to end on station-sim: the secured append of a 120-byte record
// to EF07 (GET CHALLENGE, two PSAM key inits, encipher and MAC with their GET RESPONSEs,
// the append itself, each in reader pieces), and the demo's whole issuing run. Each is
// shown beside its count of reader exchanges and that count times the receiver's 5 ms
// pause, which bounds how fast a request can meet its answer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "TALV_Cardlib.h"
#include "platform/library.h"
#include "sim_process.h"

namespace {

constexpr double kReceiverPauseMs = 5.0;

// Requests the simulated reader has answered so far.
long Requests(simtest::SimProcess& sim) {
  const std::string status = sim.Control("status");
  const auto at = status.find("requests=");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 9);
}

void SetExchangeCounters(benchmark::State& state, long exchanges) {
  state.counters["exchanges"] = static_cast<double>(exchanges);
  state.counters["exchanges_x_5ms"] = static_cast<double>(exchanges) * kReceiverPauseMs;
}

template <typename F>
F Export(platform::LoadedLibrary& library, const char* name) {
  return reinterpret_cast<F>(library.Find(name));
}

void BM_SecuredAppend120(benchmark::State& state) {
  simtest::SimProcess sim;
  ::setenv("CARDSTATION_VBUS", sim.Bus().c_str(), 1);
  std::string error;
  static auto* const library = platform::LoadLibraryByName(CARDLIB_PATH, error).release();
  if (library == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto probe = Export<decltype(&bProbe)>(*library, "bProbe");
  auto open = Export<decltype(&iOpen)>(*library, "iOpen");
  auto close = Export<decltype(&iClose)>(*library, "iClose");
  auto cardSet = Export<decltype(&ICCSet)>(*library, "ICCSet");
  auto select = Export<decltype(&iSelectFile)>(*library, "iSelectFile");
  auto append = Export<decltype(&iAppendRec)>(*library, "iAppendRec");
  unsigned char type = 0;
  char text[TALV_CARD_TEXT_SIZE];
  probe();
  open();
  if (cardSet(1, &type, text) != 0 || cardSet(0, &type, text) != 0 || select(0, "DF02") != 0) {
    state.SkipWithError("PSAM or card not ready");
    close();
    return;
  }
  unsigned char record[120];
  for (int i = 0; i < 120; ++i) record[i] = static_cast<unsigned char>(i);
  long exchanges = 0, appends = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (appends % 20 == 0) {  // EF07 holds 20 records
      sim.Control("cpu fresh");
      cardSet(0, &type, text);
      select(0, "DF02");
    }
    const long before = Requests(sim);
    state.ResumeTiming();
    if (append("EF07", record, 120) != 0) {
      state.SkipWithError("append refused");
      break;
    }
    state.PauseTiming();
    exchanges += Requests(sim) - before;
    ++appends;
    state.ResumeTiming();
  }
  close();
  if (appends > 0) SetExchangeCounters(state, exchanges / appends);
}
BENCHMARK(BM_SecuredAppend120)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The whole demo, the tool started as a technician starts it. Its reader exchanges (the
// requests the simulated reader answered, counted each run) all fall in its card steps,
// which end with the line "card issued"; the printing and the stripe after them go to the
// printer, which no receiver pause paces. So the run is shown both whole and to the end
// of its card steps, each against the exchanges' pauses.
void BM_DemoIssuingRun(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  long exchanges = 0, runs = 0;
  Clock::duration cardSteps{}, whole{};
  for (auto _ : state) {
    state.PauseTiming();
    simtest::SimProcess sim;
    const std::string log = sim.Bus() + "/demo.log";
    const std::string command = std::string("CARDSTATION_VBUS=") + sim.Bus() + " " +
                                CARDSTATION_PATH + " demo 2>" + log;
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    Clock::time_point cardsDone{};
    std::string output;
    FILE* demo = ::popen(command.c_str(), "r");
    if (demo != nullptr) {
      char line[512];
      while (std::fgets(line, sizeof line, demo) != nullptr) {
        if (std::string_view(line).starts_with("card issued")) cardsDone = Clock::now();
        output += line;
      }
    }
    const int status = demo == nullptr ? -1 : ::pclose(demo);
    const Clock::time_point ended = Clock::now();
    state.PauseTiming();
    if (status != 0 || cardsDone == Clock::time_point{}) {
      std::ifstream file(log);
      output.append((std::istreambuf_iterator<char>(file)), {});
      std::fprintf(stderr, "%s", output.c_str());
      state.SkipWithError("the demo failed");
      break;
    }
    exchanges += Requests(sim);
    cardSteps += cardsDone - start;
    whole += ended - start;
    ++runs;
    state.ResumeTiming();
  }
  if (runs == 0 || exchanges <= 0) return;
  SetExchangeCounters(state, exchanges / runs);
  const double boundMs = static_cast<double>(exchanges) * kReceiverPauseMs;
  state.counters["card_steps_ratio"] =
      std::chrono::duration<double, std::milli>(cardSteps).count() / boundMs;
  state.counters["whole_run_ratio"] =
      std::chrono::duration<double, std::milli>(whole).count() / boundMs;
}
BENCHMARK(BM_DemoIssuingRun)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
