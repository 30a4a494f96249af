// What one soak worker stands on: station-sim on the worker's own bus folder, its
// control socket, the libraries loaded by file name, and the process's thread and
// descriptor counts.
#pragma once

#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/library.h"
#include "sim_process.h"
#include "soak_figures.h"

namespace soak {

using Clock = std::chrono::steady_clock;

// The library's own wait for one answer is 3 s; no call under a single fault may take
// longer than that and the exchanges around it.
constexpr auto kReaderCallLimit = std::chrono::milliseconds(4500);
// The printer's status read waits 2 s; spooler queries do not wait at all.
constexpr auto kPrinterCallLimit = std::chrono::milliseconds(3500);

// Sets CARDSTATION_VBUS to a fresh folder; must run before the first library is loaded.
std::string MakeBus(const std::string& name);

class Station {
 public:
  explicit Station(const std::string& bus, std::vector<std::string> arguments = {})
      : sim_(std::move(arguments), bus) {}

  // A control line that must be accepted; throws otherwise (a soak that cannot set its
  // faults measures nothing).
  std::string Control(const std::string& line);
  bool Alive() { return sim_.Control("ping").rfind("ok", 0) == 0; }
  int Stop() { return sim_.Stop(); }

 private:
  simtest::SimProcess sim_;
};

// Loads a library for the rest of the process, as an application does: the libraries'
// receiver threads and process-wide state must never outlive their code.
platform::LoadedLibrary& Load(const char* path);

template <typename F>
F Export(platform::LoadedLibrary& library, const char* name) {
  auto* f = reinterpret_cast<F>(library.Find(name));
  if (!f) throw std::runtime_error(std::string("missing export ") + name);
  return f;
}

struct Resources {
  long threads = 0;
  long descriptors = 0;
};
Resources CountResources();
// Adds the counts of `before` and of now to the figures.
void CountResourcesAfter(const Resources& before, Figures& figures);

// Times one call against its limit and counts it.
template <typename Call>
auto Timed(Figures& figures, std::chrono::milliseconds limit, Call&& call) {
  const auto start = Clock::now();
  auto result = call();
  ++figures[kCalls];
  if (Clock::now() - start > limit) ++figures[kPastLimit];
  return result;
}

using Random = std::mt19937;

}  // namespace soak
