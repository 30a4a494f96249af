// Libraries side by side in one program, each called from a thread of its own at the same
// time, on one simulated reader: every answer must be the caller's own, and none lost.
// And one library called from two threads at once: slow, never dead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "callers.h"
#include "card_image.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

using namespace sharingtest;

constexpr unsigned kCallsEach = 120;

// Every caller in a thread of its own, all at once; the tally of each.
std::vector<Tally> RunTogether(const std::vector<Caller>& callers) {
  std::vector<Tally> tallies(callers.size());
  std::atomic<unsigned> ready{0};
  std::vector<std::thread> threads;
  for (std::size_t c = 0; c < callers.size(); ++c) {
    threads.emplace_back([&, c] {
      ++ready;
      while (ready < callers.size()) std::this_thread::yield();
      for (unsigned i = 0; i < kCallsEach; ++i) callers[c](i, tallies[c]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return tallies;
}

struct SideBySide {
  const char* name;
  std::vector<std::function<Caller()>> callers;  // made once the card is prepared
  bool m1Data;                                   // SORNCard reads the M1 card's blocks
};

// The test names carry the case's name; gtest would print the bytes of the object.
void PrintTo(const SideBySide& side, std::ostream* out) { *out << side.name; }

class LibrariesAtOnce : public ::testing::TestWithParam<SideBySide> {};

TEST_P(LibrariesAtOnce, EveryAnswerIsTheCallersOwn) {
  simtest::SimProcess sim({}, readertest::BusDir());
  if (GetParam().m1Data) {
    ASSERT_TRUE(simtest::FillDataBlocks(sim));
  }
  PrepareCardThroughCorvex();
  std::vector<Caller> callers;
  for (const auto& make : GetParam().callers) callers.push_back(make());
  const std::vector<Tally> tallies = RunTogether(callers);
  for (std::size_t c = 0; c < tallies.size(); ++c) {
    EXPECT_EQ(tallies[c].ok, kCallsEach) << "caller " << c << ": " << tallies[c].Text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, LibrariesAtOnce,
    ::testing::Values(
        SideBySide{"CorvexAndMarlex",
                   {[] { return CorvexCaller(Work::ReadBinary); },
                    [] { return MarlexCaller(Work::Challenge16); }},
                   false},
        SideBySide{"CorvexAndSornCard",
                   {[] { return CorvexCaller(Work::Challenge8); }, SornCardCaller},
                   true},
        // TALV_Cardlib's reads go through Corvex, which the other thread calls itself.
        SideBySide{"TalvCardlibBesideCorvex",
                   {TalvCaller, [] { return CorvexCaller(Work::Challenge16); }},
                   false},
        SideBySide{"ThreeLibraries",
                   {[] { return CorvexCaller(Work::ReadBinary); },
                    [] { return MarlexCaller(Work::Challenge16); }, SornCardCaller},
                   true}),
    [](const ::testing::TestParamInfo<SideBySide>& param) { return std::string(param.param.name); });

// Opening, using and closing one library from two threads at once, for a while: each call
// waits for the other's, and the library is whole afterwards.
struct OpenClose {
  const char* name;
  OpenUseClose (*library)();
};

void PrintTo(const OpenClose& library, std::ostream* out) { *out << library.name; }

class OneLibraryTwoThreads : public ::testing::TestWithParam<OpenClose> {};

TEST_P(OneLibraryTwoThreads, OpenAndCloseNeitherAbortNorHang) {
  simtest::SimProcess sim({}, readertest::BusDir());
  const OpenUseClose library = GetParam().library();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  std::atomic<unsigned> cycles{0};
  std::mutex watch;
  std::condition_variable ended;
  bool done = false;
  const auto loop = [&] {
    while (std::chrono::steady_clock::now() < until) {
      library.cycle();
      ++cycles;
    }
  };
  std::thread first(loop);
  std::thread second(loop);
  // A hang is this test's failure: it cannot be waited out, so the program ends with it.
  std::thread watchdog([&] {
    std::unique_lock lock(watch);
    if (!ended.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
      std::fprintf(stderr, "two threads in one library hang\n");
      std::_Exit(1);
    }
  });
  first.join();
  second.join();
  {
    std::lock_guard lock(watch);
    done = true;
  }
  ended.notify_all();
  watchdog.join();
  EXPECT_GT(cycles.load(), 2u);
  EXPECT_TRUE(library.worksNow());
}

INSTANTIATE_TEST_SUITE_P(Sharing, OneLibraryTwoThreads,
                         ::testing::Values(OpenClose{"Corvex", CorvexCycle},
                                           OpenClose{"Marlex", MarlexCycle},
                                           OpenClose{"SornCard", SornCardCycle},
                                           OpenClose{"TalvCardlib", TalvCycle}),
                         [](const ::testing::TestParamInfo<OpenClose>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
