// The fault soak: station-sim driven through the libraries' exports as an application
// drives them, under unplugging, corrupted, late and missing answers, cards taken away and
// failing printer ports. Each stretch of work runs in a worker process of its own, with
// its own simulator, so that a crash is counted rather than ending the soak. The figures
// are printed at the end; the exit status is 0 when every one of them is as it must be.
//
//   fault_soak [--cycles N] [--corruptions N] [--late N] [--removals N] [--printer N]
//              [--bits N] [--ch375 N] [--cardlib N] [--marlex N] [--jobs N] [--seed N]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cardlib_scenarios.h"
#include "marlex_scenario.h"
#include "printer_scenario.h"
#include "reader_scenarios.h"
#include "sorncard_scenarios.h"

namespace soak {
namespace {

// Default amounts of work, each replaceable by an option in main. An amount of zero starts no
// worker for that scenario. `jobs` splits only the unplug, corruption, late and cardlib work; the
// others get one worker each.
struct Plan {
  long cycles = 40, corruptions = 400, late = 12, removals = 12, printer = 12, bits = 20, ch375 = 12, cardlib = 24, marlex = 12;
  int jobs = 2;
  unsigned seed = 1;
};

// The work of one forked worker. `scenario` picks the code that runs it and names its bus, so the
// strings given in Shares must match those compared in Worker and the Run...Share functions.
struct Share {
  std::string scenario;
  long count = 0;
  long first = 0;  // where a corruption worker starts in the walk
  unsigned seed = 0;
};

// Learns the right answers and times each operation on an undisturbed reader first, since the
// scenarios need both for comparison. A failure in this preparation throws, and Worker records it
// as a worker error.
void RunReaderShare(const Share& share, Figures& figures) {
  const std::string bus = MakeBus(share.scenario);
  Random random(share.seed);
  {
    Station station(bus);
    CorvexReader reader(CORVEX_PATH);
    if (reader.Open() != 0) throw std::runtime_error("Corvex did not open the simulated reader");
    // Drops the first three characters of the simulator's reply and reads the rest as hex. A reply
    // shorter than three characters makes substr throw, which also ends up as a worker error.
    const std::string block = station.Control("m1 block 4").substr(3);
    if (!reader.LearnAnswers(simtest::Hex(block))) throw std::runtime_error("undisturbed operations fail");
    ReaderWorker w{station, reader, random, figures, {}};
    for (Operation operation : kOperations) {
      const auto start = Clock::now();
      reader.Run(operation);
      // The cast rounds down, so an operation of 0.6 ms would count as 0; the added millisecond
      // keeps every duration above zero.
      w.duration[static_cast<int>(operation)] =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start) + std::chrono::milliseconds(1);
    }
    // Counted only after the library is loaded, the reader open and each operation run, so that
    // whatever these set up once is in both counts and does not look like a leak.
    const Resources before = CountResources();
    if (share.scenario == "unplug") UnplugCycles(w, share.count);
    if (share.scenario == "corruption") Corruptions(w, share.count, share.first);
    if (share.scenario == "late") LateAnswers(w, share.count);
    if (share.scenario == "removal") CardRemovals(w, share.count);
    // The same state as before: the reader open and idle.
    if (reader.Beep() != 0) ++figures[kNotUsable];
    CountResourcesAfter(before, figures);
    // Has to be asked while the Station still exists, before the inner scope ends.
    if (!station.Alive()) ++figures["simulator_crashes"];
    reader.Close();
  }
  // The inner scope has ended the Station by now, so the directory is not removed under a running
  // simulator.
  std::filesystem::remove_all(bus);
}

void RunPrinterShare(const Share& share, Figures& figures) {
  const std::string bus = MakeBus(share.scenario);
  Random random(share.seed);
  {
    Station station(bus);
    PrinterPortFailures(station, random, figures, share.count);
    if (!station.Alive()) ++figures["simulator_crashes"];
  }
  std::filesystem::remove_all(bus);
}

// Bit-range transfers through SORNCard: over the HID reader, or over the CH375 reader
// alone (the simulator started without its HID reader).
void RunCardDataShare(const Share& share, Figures& figures) {
  // Decides both the simulator's options and the transfers, so the HID reader is absent exactly
  // when the CH375 path is exercised.
  const bool ch375 = share.scenario == "ch375";
  const std::string bus = MakeBus(share.scenario);
  Random random(share.seed);
  {
    Station station(bus, ch375 ? std::vector<std::string>{"--no-reader", "--ch375"} : std::vector<std::string>{});
    if (ch375) {
      Ch375BitTransfers(station, random, figures, share.count);
    } else {
      HidBitTransfers(station, random, figures, share.count);
    }
    if (!station.Alive()) ++figures["simulator_crashes"];
  }
  std::filesystem::remove_all(bus);
}

// Secured writes through TALV_Cardlib against the simulator's CPU card and PSAM, or
// Marlex sessions across unplugging.
void RunCardlibShare(const Share& share, Figures& figures) {
  const std::string bus = MakeBus(share.scenario);
  Random random(share.seed);
  {
    Station station(bus);
    if (share.scenario == "marlex") {
      MarlexSessions(station, random, figures, share.count);
    } else {
      // The Station comes first because this call probes for a reader at once and throws when it
      // finds none.
      CardlibSecuredWrites(station, random, figures, share.count);
    }
    if (!station.Alive()) ++figures["simulator_crashes"];
  }
  std::filesystem::remove_all(bus);
}

// The worker: its figures as one line on `out`.
[[noreturn]] void Worker(const Share& share, int out) {
  Figures figures;
  try {
    if (share.scenario == "printer") {
      RunPrinterShare(share, figures);
    } else if (share.scenario == "bits" || share.scenario == "ch375") {
      RunCardDataShare(share, figures);
    } else if (share.scenario == "cardlib" || share.scenario == "marlex") {
      RunCardlibShare(share, figures);
    } else {
      RunReaderShare(share, figures);
    }
  } catch (const std::exception& e) {
    // An exception is not a crash: the figures gathered so far are still sent and the worker exits
    // with 0. The worker_errors figure then fails the verdict.
    std::fprintf(stderr, "fault soak: %s worker: %s\n", share.scenario.c_str(), e.what());
    ++figures["worker_errors"];
  }
  // The newline makes the line non-empty even without figures, so RunAll can take an empty pipe to
  // mean that the worker died before reporting.
  const std::string line = figures.Line() + "\n";
  // Leaving through _exit keeps the forked child from returning into RunAll's loop, where it would
  // fork workers of its own, and skips the exit handlers and stdio buffers copied from the parent.
  // Status 3 makes the parent count a crash.
  if (::write(out, line.data(), line.size()) < 0) ::_exit(3);
  ::_exit(0);
}

// Turns the plan into one Share per worker. Seeds follow the position in the list: with seed 1 and
// the default plan, unplug gets 100 and 101 and corruption 102 and 103. With --cycles 0 corruption
// would start at 100 instead, so repeating a worker's random choices takes the same counts and
// jobs as well as the same seed.
std::vector<Share> Shares(const Plan& plan) {
  std::vector<Share> shares;
  const auto split = [&](const std::string& scenario, long count, int jobs) {
    for (int j = 0; j < jobs && count > 0; ++j) {
      // The first count % jobs workers take one extra. Seven over three jobs gives parts of 3, 2
      // and 2.
      const long part = count / jobs + (j < count % jobs ? 1 : 0);
      // Sums the parts before this one, so that the ranges join without gap or overlap: for seven
      // over three jobs they start at 0, 3 and 5.
      const long first = j * (count / jobs) + std::min<long>(j, count % jobs);
      // With fewer items than jobs the later parts are 0 and get no worker.
      if (part > 0) shares.push_back({scenario, part, first, plan.seed * 100 + static_cast<unsigned>(shares.size())});
    }
  };
  split("unplug", plan.cycles, plan.jobs);
  split("corruption", plan.corruptions, plan.jobs);
  split("late", plan.late, plan.jobs);
  split("removal", plan.removals, 1);
  split("printer", plan.printer, 1);
  split("bits", plan.bits, 1);
  split("ch375", plan.ch375, 1);
  split("cardlib", plan.cardlib, plan.jobs);
  split("marlex", plan.marlex, 1);
  return shares;
}

// A started worker as the parent sees it. `pipe` is the read end, which RunAll closes once it has
// read the worker's line.
struct Running {
  pid_t pid;
  int pipe;
  std::string scenario;
};

// Forks all workers before reading from the first, so they run side by side; the results are then
// collected in starting order, whichever worker finishes first.
Figures RunAll(const Plan& plan) {
  std::vector<Running> running;
  for (const Share& share : Shares(plan)) {
    int fds[2];
    // Close-on-exec, so that no simulator a worker starts keeps the parent waiting.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::close(fds[0]);
      // Does not return, so only the parent reaches the lines below.
      Worker(share, fds[1]);
    }
    ::close(fds[1]);
    running.push_back({pid, fds[0], share.scenario});
  }
  Figures total;
  for (const Running& r : running) {
    std::string line;
    char buffer[512];
    // Reads until end of file, which comes when the worker exits, because the parent has closed
    // its own copy of the write end. Reading comes before waitpid, since a worker blocked on a
    // full pipe could not exit.
    for (ssize_t n; (n = ::read(r.pipe, buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
    ::close(r.pipe);
    int status = 0;
    ::waitpid(r.pid, &status, 0);
    // A signal, a nonzero exit status or no output each count as a crash. The message prints the
    // raw wait status, so on Linux an exit with 3 appears as 768, and death by signal 11 as 11, or
    // 139 with a core dump.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line.empty()) {
      std::fprintf(stderr, "fault soak: the %s worker crashed (status %d)\n", r.scenario.c_str(), status);
      ++total[kCrashes];
      // Whatever a crashed worker managed to send is dropped, so its share is also missing from
      // the counts Verdict compares with the plan.
      continue;
    }
    total.Add(Figures::Parse(line));
  }
  return total;
}

// The kinds given to Writes::Run for planned writes. "undisturbed" is left out: each cardlib
// worker makes two such writes for calibration, beyond its share, and counting them would break
// the comparison with plan.cardlib.
const char* const kCardlibKinds[] = {"unplugged",        "corrupted",    "late_within_wait", "late_past_wait",
                                     "card_removed",     "mac_spoilt",   "cipher_short"};

long CardlibWrites(const Figures& f) {
  long sum = 0;
  for (const char* kind : kCardlibKinds) sum += f.Get(std::string("cardlib_") + kind);
  return sum;
}

// Passes only when no forbidden event occurred, threads and descriptors are back at their starting
// totals, and each scenario did all its planned work. Refused operations, and cardlib writes
// refused yet stored, are printed but not judged, as the faults can rightly cause them.
bool Verdict(const Plan& plan, Figures& f) {
  bool ok = true;
  const auto mustBeZero = [&](const char* name) { ok = ok && f.Get(name) == 0; };
  for (const char* name : {kPastLimit, kCrashes, kWrongAccepted, kNotUsable, "simulator_crashes",
                           "worker_errors", "late_answers_misjudged", "marlex_misjudged"}) {
    mustBeZero(name);
  }
  ok = ok && f.Get("threads_before") == f.Get("threads_after") && f.Get("fds_before") == f.Get("fds_after");
  // Exact equality catches a worker that stopped early. For late answers only the sum is fixed by
  // the plan, not how many fall within or past the wait. By default cardlib has 24 writes in two
  // workers of 12; each worker goes through its six cases twice, which gives four writes per case.
  ok = ok && f.Get("unplug_replug_cycles") == plan.cycles && f.Get("corruptions") == plan.corruptions &&
       f.Get("late_answers_within_wait") + f.Get("late_answers_past_wait") == plan.late &&
       f.Get("card_removals") == plan.removals && f.Get("printer_port_failures") == plan.printer &&
       f.Get("hid_bit_transfers") == plan.bits && f.Get("ch375_bit_transfers") == plan.ch375 && CardlibWrites(f) == plan.cardlib &&
       f.Get("marlex_sessions") == plan.marlex;
  return ok;
}

// Takes the figures by value because it adds the cardlib_writes total, a row for the table only.
void Print(Figures f, bool ok) {
  f["cardlib_writes"] = CardlibWrites(f);
  std::printf("fault soak figures\n");
  // Each row pairs a printed label with the figure's key; the key must be spelt as where it is
  // counted.
  const char* rows[][2] = {
      {"unplug/replug cycles", "unplug_replug_cycles"},
      {"single-byte corruptions", "corruptions"},
      {"late answers within the wait", "late_answers_within_wait"},
      {"late answers past the wait", "late_answers_past_wait"},
      {"card removals mid-transfer", "card_removals"},
      {"printer port failures", "printer_port_failures"},
      {"bit-range transfers, HID reader", "hid_bit_transfers"},
      {"  of them unplugged mid-transfer", "bits_unplugged"},
      {"  with one answer corrupted", "bits_corrupted"},
      {"  with one answer late", "bits_late"},
      {"  with a slow reader (30 ms answers)", "bits_slow"},
      {"bit-range transfers, CH375 reader", "ch375_bit_transfers"},
      {"  with one answer silent", "ch375_silent"},
      {"  with a wrong echo", "ch375_echo"},
      {"  with a wrong check byte", "ch375_check"},
      {"  with an answer cut short", "ch375_short"},
      {"  with a slow reader (15 ms a call)", "ch375_slow"},
      {"secured writes, CPU-card library", "cardlib_writes"},
      {"  unplugged mid-write", "cardlib_unplugged"},
      {"  with one answer corrupted", "cardlib_corrupted"},
      {"  with one answer late, within the wait", "cardlib_late_within_wait"},
      {"  with one answer late, past the wait", "cardlib_late_past_wait"},
      {"  with the card taken away", "cardlib_card_removed"},
      {"  with the MAC spoilt", "cardlib_mac_spoilt"},
      {"  with the PSAM cipher answered 6108", "cardlib_cipher_short"},
      {"  refused, yet the record stored", "cardlib_refused_but_stored"},
      {"  longest call (ms)", "max_cardlib_call_ms"},
      {"Marlex sessions across unplug/replug", "marlex_sessions"},
      {"  closed handles not refused", "marlex_misjudged"},
      {"library calls made", kCalls},
      {"operations that succeeded", "ops_succeeded"},
      {"operations refused with a code", "ops_refused"},
      {"calls past their time limit", kPastLimit},
      {"crashes (library side)", kCrashes},
      {"crashes (simulator)", "simulator_crashes"},
      {"wrong data returned as success", kWrongAccepted},
      {"late answers misjudged", "late_answers_misjudged"},
      {"readers or printers not usable again", kNotUsable},
      {"worker errors", "worker_errors"},
  };
  for (const auto& row : rows) std::printf("  %-40s %ld\n", row[0], f.Get(row[1]));
  std::printf("  %-40s %ld before, %ld after\n", "threads (summed over workers)", f.Get("threads_before"),
              f.Get("threads_after"));
  std::printf("  %-40s %ld before, %ld after\n", "file descriptors (summed over workers)", f.Get("fds_before"),
              f.Get("fds_after"));
  std::printf("fault soak: %s\n", ok ? "clean" : "FAILED");
}

}  // namespace
}  // namespace soak

// Reads the options as name and value pairs, runs the plan and reports. The exit status is 0 for a
// clean soak, 1 for a failed one and 2 for an unknown option, which ends the program before any
// worker starts.
int main(int argc, char** argv) {
  soak::Plan plan;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const long value = std::stol(argv[i + 1]);
    if (name == "--cycles") plan.cycles = value;
    else if (name == "--corruptions") plan.corruptions = value;
    else if (name == "--late") plan.late = value;
    else if (name == "--removals") plan.removals = value;
    else if (name == "--printer") plan.printer = value;
    else if (name == "--bits") plan.bits = value;
    else if (name == "--ch375") plan.ch375 = value;
    else if (name == "--cardlib") plan.cardlib = value;
    else if (name == "--marlex") plan.marlex = value;
    else if (name == "--jobs") plan.jobs = static_cast<int>(std::max(1L, value));
    else if (name == "--seed") plan.seed = static_cast<unsigned>(value);
    else {
      std::fprintf(stderr, "fault_soak: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  soak::Figures figures = soak::RunAll(plan);
  const bool ok = soak::Verdict(plan, figures);
  soak::Print(figures, ok);
  // Jobs and seed are printed because both shape the workers' shares and seeds, and so are needed
  // to repeat a run.
  std::printf("fault soak: %lld s with %d jobs per scenario, seed %u\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::steady_clock::now() - start).count()),
              plan.jobs, plan.seed);
  return ok ? 0 : 1;
}
