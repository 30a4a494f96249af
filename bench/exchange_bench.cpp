// What the frame engine costs over a device that answers at once: one exchange through
// the engine and its receiver, with and without the device's lock (a lock file, as on the
// bus), next to the same device reached with a bare report write and read; what two busy
// callers of one device get together; the same exchange with the reader on station-sim's
// bus, over the socket form and over the TCP form side by side; and the CPU an open, idle
// session burns while its
// receiver polls.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "fake_hid.h"
#include "hid_vbus.h"
#include "platform/file_lock.h"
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

// The fake's handles with the device's lock that a real backend has: each write handle
// holds its own open of one lock file.
class LockedHandle final : public platform::HidHandle {
 public:
  LockedHandle(std::shared_ptr<platform::HidHandle> inner, std::unique_ptr<platform::FileLock> lock)
      : inner_(std::move(inner)), lock_(std::move(lock)) {}
  bool GetAttributes(std::uint16_t& vendorId, std::uint16_t& productId) override {
    return inner_->GetAttributes(vendorId, productId);
  }
  bool Write(const platform::Report& report, std::uint32_t& error) override {
    return inner_->Write(report, error);
  }
  bool Read(platform::Report& report) override { return inner_->Read(report); }
  void Cancel() override { inner_->Cancel(); }
  bool Flush() override { return inner_->Flush(); }
  bool Interrupt() override { return inner_->Interrupt(); }
  platform::LockOutcome LockDevice(std::chrono::milliseconds limit) override {
    return lock_ ? lock_->Lock(limit) : platform::LockOutcome::Failed;
  }
  void UnlockDevice() override {
    if (lock_) lock_->Unlock();
  }

 private:
  std::shared_ptr<platform::HidHandle> inner_;
  std::unique_ptr<platform::FileLock> lock_;
};

class LockedHid final : public platform::HidPlatform {
 public:
  explicit LockedHid(platform::HidPlatform& inner) : inner_(inner) {
    char folder[] = "/tmp/cs-bench-XXXXXX";
    if (::mkdtemp(folder) != nullptr) folder_ = folder;
  }
  ~LockedHid() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  std::unique_ptr<platform::HidDeviceSet> PresentDevices() override { return inner_.PresentDevices(); }
  std::shared_ptr<platform::HidHandle> Open(const std::string& path, platform::HidAccess access) override {
    std::shared_ptr<platform::HidHandle> handle = inner_.Open(path, access);
    if (!handle || access == platform::HidAccess::Read) return handle;
    return std::make_shared<LockedHandle>(std::move(handle), platform::OpenFileLock(folder_ + "/lock"));
  }

 private:
  platform::HidPlatform& inner_;
  std::string folder_;
};

// One library's link (engine and receiver) over a shared platform.
struct Library {
  explicit Library(platform::HidPlatform& hid) : engine(hid) {}
  ~Library() { readerlink::CloseReader(engine, receiver); }
  readerlink::FrameEngine engine;
  readerlink::Receiver receiver;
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

// The same with the device's lock taken and freed around every exchange.
void BM_ExchangeWithDeviceLock(benchmark::State& state) {
  fakehid::FakeHid fake;
  fake.AddDevice(0, 0x1234, 0x5678);
  LockedHid hid(fake);
  Library library(hid);
  if (readerlink::OpenStationReader(library.engine, library.receiver) != 0) {
    state.SkipWithError("reader not found");
  }
  for (auto _ : state) {
    if (readerlink::Beeps(library.engine, 50) != 0) state.SkipWithError("exchange failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExchangeWithDeviceLock)->UseRealTime()->MinTime(2.0);

// The device's lock alone, taken and freed with nobody else waiting: what it adds to
// every exchange.
void BM_DeviceLockTakeAndFree(benchmark::State& state) {
  char folder[] = "/tmp/cs-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) state.SkipWithError("no folder");
  std::unique_ptr<platform::FileLock> lock = platform::OpenFileLock(std::string(folder) + "/lock");
  if (!lock) state.SkipWithError("no lock file");
  for (auto _ : state) {
    if (lock->Lock(std::chrono::milliseconds(100)) != platform::LockOutcome::Taken) {
      state.SkipWithError("lock not taken");
    }
    lock->Unlock();
  }
  lock.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_DeviceLockTakeAndFree);

// Callers of one device at once, each a library of its own, every one exchanging as fast
// as it can for three seconds: the exchanges per second of all together, and of the
// slowest caller.
void BM_BusyCallersTogether(benchmark::State& state) {
  fakehid::FakeHid fake;
  fake.AddDevice(0, 0x1234, 0x5678);
  LockedHid hid(fake);
  const auto callers = static_cast<std::size_t>(state.range(0));
  std::vector<std::unique_ptr<Library>> libraries;
  for (std::size_t c = 0; c < callers; ++c) {
    libraries.push_back(std::make_unique<Library>(hid));
    if (readerlink::OpenStationReader(libraries.back()->engine, libraries.back()->receiver) != 0) {
      state.SkipWithError("reader not found");
    }
  }
  const auto span = std::chrono::seconds(3);
  std::vector<unsigned> done(callers, 0);
  unsigned failed = 0;
  for (auto _ : state) {
    std::atomic<unsigned> failures{0};
    const auto until = std::chrono::steady_clock::now() + span;
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < callers; ++c) {
      threads.emplace_back([&, c] {
        while (std::chrono::steady_clock::now() < until) {
          if (readerlink::Beeps(libraries[c]->engine, 50) == 0) {
            ++done[c];
          } else {
            ++failures;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    failed = failures;
  }
  const double seconds = static_cast<double>(span.count());
  unsigned all = 0, slowest = done.empty() ? 0 : done[0];
  for (unsigned count : done) {
    all += count;
    slowest = std::min(slowest, count);
  }
  state.counters["exchanges_per_s"] = all / seconds;
  state.counters["slowest_caller_per_s"] = slowest / seconds;
  state.counters["failed"] = failed;
}
BENCHMARK(BM_BusyCallersTogether)->ArgName("callers")->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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
