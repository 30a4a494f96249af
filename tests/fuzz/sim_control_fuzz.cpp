// Control lines as station-sim's control socket receives them: the reader station's
// commands and the printers' ("printer ..."), one line after another on one simulator.
// Lines that would read or write files of the machine (m1 load/save) or add queues
// without end are left out; everything else runs. Every line gets an "ok" or "error"
// answer.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_input.h"
#include "printer/printer_station.h"
#include "station.h"

namespace {

struct Simulator {
  Simulator() {
    char pattern[] = "/tmp/cs-fuzz-control-XXXXXX";
    const char* dir = mkdtemp(pattern);
    fuzz::Check(dir != nullptr, "no private bus folder");
    bus = dir;
    sim::StationOptions options;
    options.bus = bus;
    options.readerPlugged = false;
    station = new sim::Station(options);
    printers = new sim::printer::PrinterStation(bus);
    std::string error;
    fuzz::Check(station->Start(error) && printers->Start(error), "the simulator did not start");
  }
  std::filesystem::path bus;
  sim::Station* station = nullptr;  // kept for the whole run, like the simulator's own
  sim::printer::PrinterStation* printers = nullptr;
};

Simulator& TheSimulator() {
  static Simulator* simulator = new Simulator;
  return *simulator;
}

bool LeftOut(const std::vector<std::string>& words) {
  for (const std::string& word : words)
    if (word == "load" || word == "save" || word == "add") return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Simulator& simulator = TheSimulator();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const auto words = sim::SplitWords(text.substr(start, end - start));
    start = end + 1;
    if (LeftOut(words)) continue;
    const std::string answer = !words.empty() && words[0] == "printer"
                                   ? simulator.printers->Control(words)
                                   : simulator.station->Control(words);
    fuzz::Check(answer.rfind("ok", 0) == 0 || answer.rfind("error", 0) == 0,
                "a control answer that is neither ok nor error");
  }
  return 0;
}
