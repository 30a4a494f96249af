// One reader exchange through the frame engine over the TCP form of the bus, against a
// reader served in this process, next to the same exchange with the reader inside the
// process (no bus at all), each as a ratio to the receiver's 5 ms pause that bounds it.
// A program of its own (no benchmark library), so that the Windows build runs it under
// Wine: `bus_exchange_timing [exchanges]`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "fake_hid.h"
#include "hid_vbus.h"
#include "readerlink/device_commands.h"
#include "readerlink/frame_engine.h"
#include "readerlink/open_reader.h"
#include "readerlink/receiver.h"
#include "tcp_reader_device.h"

namespace {

// Milliseconds per exchange over `hid`, or a negative number when the reader is not found
// or an exchange fails.
double MsPerExchange(platform::HidPlatform& hid, int exchanges) {
  readerlink::FrameEngine engine(hid);
  readerlink::Receiver receiver;
  if (readerlink::OpenStationReader(engine, receiver) != 0) return -1;
  readerlink::Beeps(engine, 50);  // the first exchange after the open is not counted
  int failed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < exchanges; ++i) failed += readerlink::Beeps(engine, 50) != 0;
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  readerlink::CloseReader(engine, receiver);
  return failed == 0 ? spent.count() / exchanges : -1;
}

void Print(const char* what, double ms) {
  const double pause = std::chrono::duration<double, std::milli>(readerlink::kReceiverPause).count();
  std::printf("%-18s %.3f ms per exchange, %.3f x the receiver pause\n", what, ms, ms / pause);
}

}  // namespace

int main(int argc, char** argv) {
  const int exchanges = argc > 1 ? std::atoi(argv[1]) : 400;
  std::random_device random;
  const auto folder = std::filesystem::temp_directory_path() / ("cs-bench-" + std::to_string(random()));
  const std::u8string text = folder.u8string();
  const std::string root(text.begin(), text.end());

  fakehid::FakeHid inProcess;
  inProcess.AddDevice(0, 0x1234, 0x5678);
  const double baseline = MsPerExchange(inProcess, exchanges);
  double tcp = -1;
  {
    benchbus::TcpReaderDevice device(root);
    platform::vbus::VbusHid hid(root);
    if (device.ok()) tcp = MsPerExchange(hid, exchanges);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (baseline < 0 || tcp < 0) {
    std::fprintf(stderr, "an exchange failed (in process: %s, tcp form: %s)\n",
                 baseline < 0 ? "failed" : "ok", tcp < 0 ? "failed" : "ok");
    return 1;
  }
  Print("in-process reader:", baseline);
  Print("tcp form:", tcp);
  return 0;
}
