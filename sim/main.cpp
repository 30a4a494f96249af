// station-sim: serves a simulated issuing station on the virtual device bus until
// SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bus/control_server.h"
#include "station.h"
#include "util/hex.h"

#if CS_SIM_PRINTERS
#include "printer/printer_station.h"
#endif

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: station-sim --bus DIR [--product 5678|5689] [--card-dump FILE] "
               "[--no-reader] [--ch375] [--psam-pin DIGITS]\n");
}

bool ParseArgs(int argc, char** argv, sim::StationOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--bus" && hasValue) {
      options.bus = argv[++i];
    } else if (arg == "--product" && hasValue) {
      const std::string value = argv[++i];
      if (value != "5678" && value != "5689") return false;
      options.productId = static_cast<std::uint16_t>(std::stoul(value, nullptr, 16));
    } else if (arg == "--card-dump" && hasValue) {
      options.cardDump = argv[++i];
    } else if (arg == "--psam-pin" && hasValue) {
      const auto pin = sim::FromHex(argv[++i]);
      if (!pin || pin->empty() || pin->size() > 8) return false;
      options.psamPin = *pin;
    } else if (arg == "--no-reader") {
      options.readerPlugged = false;
    } else if (arg == "--ch375") {
      options.ch375Plugged = true;
    } else {
      return false;
    }
  }
  return !options.bus.empty();
}

}  // namespace

int main(int argc, char** argv) {
  sim::StationOptions options;
  if (!ParseArgs(argc, argv, options)) {
    Usage();
    return 2;
  }
  // Every thread inherits this mask; the main thread alone takes the signals.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::error_code ec;
  std::filesystem::create_directories(options.bus, ec);
  if (ec) {
    std::fprintf(stderr, "station-sim: cannot create %s: %s\n", options.bus.c_str(),
                 ec.message().c_str());
    return 1;
  }

  std::string error;
  sim::Station station(options);
  if (!station.Start(error)) {
    std::fprintf(stderr, "station-sim: %s\n", error.c_str());
    return 1;
  }
#if CS_SIM_PRINTERS
  sim::printer::PrinterStation printers(options.bus);
  if (!printers.Start(error)) {
    std::fprintf(stderr, "station-sim: printers: %s\n", error.c_str());
    station.Stop();
    return 1;
  }
#endif
  sim::bus::ControlServer control(options.bus / "control", [&](const std::string& line) {
    const auto words = sim::SplitWords(line);
#if CS_SIM_PRINTERS
    if (!words.empty() && words[0] == "printer") return printers.Control(words);
#else
    if (!words.empty() && words[0] == "printer") return std::string("error no printers here");
#endif
    return station.Control(words);
  });
  if (!control.Start(error)) {
    std::fprintf(stderr, "station-sim: %s\n", error.c_str());
#if CS_SIM_PRINTERS
    printers.Stop();
#endif
    station.Stop();
    return 1;
  }
  std::fprintf(stderr, "station-sim: serving %s\n", options.bus.c_str());

  int received = 0;
  sigwait(&signals, &received);
  control.Stop();
#if CS_SIM_PRINTERS
  printers.Stop();
#endif
  station.Stop();
  std::fprintf(stderr, "station-sim: stopped (%s)\n", strsignal(received));
  return 0;
}
