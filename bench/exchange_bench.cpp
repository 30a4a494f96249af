// What the frame engine costs over a device that answers at once: one exchange through
// the engine and its receiver, next to the same device reached with a bare report write
// and read; the same exchange with the reader on station-sim's bus, over the socket form
// and over the TCP form side by side; and the CPU an open, idle session burns while its
// receiver polls.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "fake_hid.h"
#include "hid_vbus.h"
#include "readerlink/device_commands.h"
#include "readerlink/frame.h"
#include "readerlink/frame_engine.h"
#include "readerlink/open_reader.h"
#include "readerlink/receiver.h"
#include "sim_process.h"

namespace {

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct OpenLink {
  fakehid::FakeHid hid;
  readerlink::FrameEngine engine{hid};
  readerlink::Receiver receiver;
  int reader = hid.AddDevice(0, 0x1234, 0x5678);
  bool open = readerlink::OpenStationReader(engine, receiver) == 0;
};

void BM_ExchangeThroughEngine(benchmark::State& state) {
  OpenLink link;
  if (!link.open) state.SkipWithError("reader not found");
  for (auto _ : state) {
    if (readerlink::Beeps(link.engine, 50) != 0) state.SkipWithError("exchange failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExchangeThroughEngine)->UseRealTime()->MinTime(2.0);

// The same exchange when the receiver is already back in its read (the request does not
// meet the 5 ms rest): what the hand-over between the two threads costs.
void BM_ExchangeAfterReceiverRest(benchmark::State& state) {
  OpenLink link;
  if (!link.open) state.SkipWithError("reader not found");
  for (auto _ : state) {
    state.PauseTiming();
    link.hid.WaitForReaders(1);
    state.ResumeTiming();
    if (readerlink::Beeps(link.engine, 50) != 0) state.SkipWithError("exchange failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExchangeAfterReceiverRest)->UseRealTime()->Iterations(400);

// The reader on station-sim (--tcp: both forms of every entry). The TCP form is reached
// through a folder of its own holding only the cookie and the reader's .tcp file, so the
// client finds no socket file to prefer.
class SimBus {
 public:
  SimBus() : sim_({"--tcp"}) {
    namespace fs = std::filesystem;
    const fs::path bus = sim_.Bus();
    const fs::path tcpFile = bus / "hid/1234_5678.tcp";
    for (int i = 0; i < 500 && !fs::exists(tcpFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tcpView_ = bus.string() + "-tcp";
    std::error_code ec;
    fs::create_directories(tcpView_ + "/hid", ec);
    fs::copy_file(bus / "cookie", tcpView_ + "/cookie", fs::copy_options::overwrite_existing, ec);
    fs::copy_file(tcpFile, tcpView_ + "/hid/1234_5678.tcp", fs::copy_options::overwrite_existing, ec);
  }
  ~SimBus() {
    std::error_code ec;
    std::filesystem::remove_all(tcpView_, ec);
  }
  std::string Root(bool tcp) const { return tcp ? tcpView_ : sim_.Bus(); }

 private:
  simtest::SimProcess sim_;
  std::string tcpView_;
};

SimBus& TheSimBus() {
  static SimBus bus;
  return bus;
}

// Arg 0: the socket form; 1: the TCP form. pause_ratio: one exchange in units of the
// receiver's pause, which bounds it from below.
void BM_ExchangeOverBus(benchmark::State& state) {
  platform::vbus::VbusHid hid(TheSimBus().Root(state.range(0) == 1));
  readerlink::FrameEngine engine{hid};
  readerlink::Receiver receiver;
  if (readerlink::OpenStationReader(engine, receiver) != 0) state.SkipWithError("reader not found");
  for (auto _ : state) {
    if (readerlink::Beeps(engine, 50) != 0) state.SkipWithError("exchange failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["pause_ratio"] = benchmark::Counter(
      static_cast<double>(state.iterations()) *
          std::chrono::duration<double>(readerlink::kReceiverPause).count(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  readerlink::CloseReader(engine, receiver);
}
BENCHMARK(BM_ExchangeOverBus)->ArgName("tcp")->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);

void BM_BareReportWriteRead(benchmark::State& state) {
  fakehid::FakeHid hid;
  hid.AddDevice(0, 0x1234, 0x5678);
  std::string path;
  hid.PresentDevices()->PathAt(0, path);
  auto reader = hid.Open(path, platform::HidAccess::Read);
  auto writer = hid.Open(path, platform::HidAccess::Write);
  platform::Report request{};
  const std::uint8_t payload[2] = {0x32, 0x00};
  readerlink::BuildRequestFrame(request, 0x02, payload, sizeof payload);
  platform::Report answer{};
  std::uint32_t error = 0;
  for (auto _ : state) {
    if (!writer->Write(request, error) || !reader->Read(answer)) state.SkipWithError("report lost");
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareReportWriteRead)->UseRealTime();

// CPU time of the whole process per second of wall time while a session sits open:
// with the reader there (the receiver sits in a read), and unplugged (every read fails
// at once and the receiver polls every 5 ms).
void BM_IdleSessionCpu(benchmark::State& state) {
  OpenLink link;
  if (!link.open) state.SkipWithError("reader not found");
  if (state.range(0) == 1) link.hid.Unplug(link.reader);
  const auto idle = std::chrono::seconds(3);
  double cpu = 0;
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(idle);
    cpu = ProcessCpuSeconds() - before;
  }
  state.counters["cpu_ms_per_s"] = cpu * 1000.0 / static_cast<double>(idle.count());
}
BENCHMARK(BM_IdleSessionCpu)->ArgName("unplugged")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
