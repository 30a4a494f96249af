// Programs side by side on one simulated reader: sharing_caller programs, each with its
// own Corvex, beside this test program's own libraries. Every answer must be its caller's
// own; a program killed in the middle of its exchanges frees the reader for the others.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

#include "caller_process.h"
#include "callers.h"
#include "cardlib_library.h"
#include "reader_bus.h"
#include "sim_process.h"
#include "workload.h"

namespace {

using namespace std::chrono_literals;
using namespace sharingtest;

constexpr unsigned kCallsEach = 150;

std::string Expected(unsigned calls) { return Tally{calls, 0, 0}.Text(); }

struct Programs {
  std::vector<const char*> works;  // one program each
};
void PrintTo(const Programs& programs, std::ostream* out) {
  for (const char* work : programs.works) *out << work << ' ';
}

class ProgramsAtOnce : public ::testing::TestWithParam<Programs> {};

TEST_P(ProgramsAtOnce, EveryAnswerIsTheCallersOwn) {
  simtest::SimProcess sim({}, readertest::BusDir());
  PrepareCardThroughCorvex();
  std::vector<std::unique_ptr<CallerProcess>> programs;
  for (const char* work : GetParam().works) programs.push_back(std::make_unique<CallerProcess>(work, kCallsEach));
  for (std::size_t p = 0; p < programs.size(); ++p) {
    EXPECT_NE(programs[p]->Finish(20s).find(Expected(kCallsEach)), std::string::npos)
        << GetParam().works[p];
  }
}

// Challenges of both lengths: an answer of the other length is another program's.
INSTANTIATE_TEST_SUITE_P(Sharing, ProgramsAtOnce,
                         ::testing::Values(Programs{{"challenge8", "challenge16"}},
                                           Programs{{"challenge8", "challenge16", "readbinary"}}),
                         [](const ::testing::TestParamInfo<Programs>& param) {
                           return param.param.works.size() == 2 ? "Two" : "Three";
                         });

TEST(SharingPrograms, AKilledProgramFreesTheReaderWithinTheTimeOut) {
  simtest::SimProcess sim({}, readertest::BusDir());
  PrepareCardThroughCorvex();
  CallerProcess doomed("readbinary", 0);
  ASSERT_TRUE(doomed.WaitForOutput("running", 10s));
  CallerProcess other("challenge16", kCallsEach);
  ASSERT_TRUE(other.WaitForOutput("running", 10s));
  std::this_thread::sleep_for(100ms);  // well into its exchanges
  doomed.Kill();

  // This program's own calls go on at once, each within the answer limit.
  Tally mine;
  auto slowest = 0ms;
  for (unsigned i = 0; i < 50; ++i) {
    const auto start = std::chrono::steady_clock::now();
    RunOnce(Work::ReadBinary, SendThroughCorvex, i, mine);
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start));
  }
  EXPECT_EQ(mine.Text(), Expected(50));
  EXPECT_LT(slowest, 3000ms);
  EXPECT_NE(other.Finish(20s).find(Expected(kCallsEach)), std::string::npos);
}

// A secured append is many exchanges: another program's challenge between its own and the
// card command spoils the MAC and the card refuses it. Whatever the library reports
// stored must be exactly what the card holds.
TEST(SharingPrograms, SecuredAppendBesideABusyProgramStoresWhatItReports) {
  simtest::SimProcess sim({}, readertest::BusDir());
  ASSERT_EQ(TALV(bProbe)(), 1);
  ASSERT_EQ(TALV(iOpen)(), TALV_OK);
  unsigned char type = 0;
  char text[TALV_CARD_TEXT_SIZE] = {};
  ASSERT_EQ(TALV(ICCSet)(1, &type, text), TALV_OK);
  ASSERT_EQ(TALV(ICCSet)(0, &type, text), TALV_OK);
  ASSERT_EQ(TALV(iSelectFile)(0, "DF02"), TALV_OK);

  // Busy at first, then gone: some appends meet its challenges, later ones do not.
  CallerProcess busy("challenge8", 200);
  ASSERT_TRUE(busy.WaitForOutput("running", 10s));
  std::string stored = "ok";
  unsigned reported = 0, refused = 0;
  for (unsigned char n = 0; n < 20; ++n) {
    std::vector<unsigned char> record(24, n);
    record[23] = static_cast<unsigned char>(0xA0 + n);
    if (TALV(iAppendRec)("EF08", record.data(), 24) == TALV_OK) {
      ++reported;
      stored += " " + simtest::ToHex(Bytes(record.begin(), record.end()));
    } else {
      ++refused;
    }
  }
  busy.Finish(20s);
  RecordProperty("appends_reported", static_cast<int>(reported));
  RecordProperty("appends_refused", static_cast<int>(refused));
  EXPECT_EQ(sim.Control("cpu records DDF1/DF02/EF08"), stored);
  TALV(iClose)();
}

}  // namespace
