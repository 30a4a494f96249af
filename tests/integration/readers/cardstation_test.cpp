// The cardstation tool against station-sim: exit codes and readable output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "reader_bus.h"
#include "sim_process.h"
#include "tool_run.h"

namespace {

using readertest::Cardstation;
using readertest::ToolRun;

class CardstationOnSim : public ::testing::Test {
 protected:
  simtest::SimProcess sim{{}, readertest::BusDir()};
};

TEST_F(CardstationOnSim, ProbeBeepAndScan) {
  ToolRun run = Cardstation("probe");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.output().find("firmware version: RDR 3.12"), std::string::npos) << run.output();

  run = Cardstation("beep");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(sim.Control("status").find("beeps=1 "), std::string::npos);

  run = Cardstation("m1 scan");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.output().find("serial 4A3B2C1D"), std::string::npos) << run.output();

  run = Cardstation("m1 read 4 --key 010203040506");
  EXPECT_EQ(run.exitCode, 1) << run.output();
  EXPECT_NE(run.output().find("authentication of sector 1 failed"), std::string::npos) << run.output();
}

TEST_F(CardstationOnSim, ClearFailures) {
  sim.Control("reader unplug");
  ToolRun run = Cardstation("probe");
  EXPECT_EQ(run.exitCode, 4) << run.output();
  EXPECT_NE(run.output().find("no reader answers"), std::string::npos) << run.output();

  run = Cardstation("--lib-dir /nonexistent probe", false);
  EXPECT_EQ(run.exitCode, 3) << run.output();
  EXPECT_NE(run.output().find("cannot load"), std::string::npos) << run.output();

  EXPECT_EQ(Cardstation("m1 read 99 --key FFFFFFFFFFFF").exitCode, 2);
}

#ifdef CARDLIB_BUILT
TEST_F(CardstationOnSim, DemoRunsTheWholeIssue) {
  const ToolRun run = Cardstation("demo");
  ASSERT_EQ(run.exitCode, 0) << run.output();
  for (const char* line : {"[C9/9] M1 data written and read back", "card printed\n",
                           "stripe encoded, verified and the card ejected",
                           "summary: card steps, printing, encoding and ejection done"}) {
    EXPECT_NE(run.output().find(line), std::string::npos) << line << "\n" << run.output();
  }
  EXPECT_EQ(sim.Control("cpu records DDF1/DF02/EF07").size(), 3 + 240u);
  EXPECT_EQ(sim.Control("cpu signed DDF1/EF05"), "ok 1");
}

TEST_F(CardstationOnSim, CpuCommandsSayWhatTheyDidAndExitWithTheStepsCode) {
  const std::string record(240, 'A');
  ToolRun run = Cardstation("cpu append EF07 " + record + " --dir DF02");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.output().find("appended a record of 120 bytes to EF07 under secure messaging"),
            std::string::npos) << run.output();
  run = Cardstation("cpu read-rec EF07 1 --dir DF02");
  std::string spaced = "AA";
  for (int i = 1; i < 120; ++i) spaced += " AA";
  EXPECT_NE(run.output().find("(120 bytes): " + spaced + "\n"), std::string::npos) << run.output();
  run = Cardstation("cpu auth 3 --dir DF02");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  run = Cardstation("cpu auth 3");  // DF02's key, tried in DDF1
  EXPECT_EQ(run.exitCode, 106) << run.output();
  EXPECT_NE(run.output().find("106 (EXTERNAL AUTHENTICATE refused)"), std::string::npos) << run.output();
  sim.Control("cpu fault mac");
  EXPECT_EQ(Cardstation("cpu append EF08 " + record.substr(0, 48) + " --dir DF02").exitCode, 108);
  EXPECT_EQ(Cardstation("cpu append EF07 00 --dir DF02").exitCode, 101);
  EXPECT_EQ(Cardstation("cpu auth 11").exitCode, 2);
}
#endif
std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CardstationFiles : public CardstationOnSim {
 protected:
  CardstationFiles() {
    dir = simtest::MakePrivateFolder("cs-tool");
  }
  ~CardstationFiles() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir;
};

TEST_F(CardstationFiles, AFailedDumpLeavesTheOldFileAndAPartialOneNamesWhatIsMissing) {
  ASSERT_FALSE(dir.empty());
  const std::string file = (dir / "card.bin").string();
  ToolRun run = Cardstation("m1 dump " + simtest::Quoted(file) + " --key FFFFFFFFFFFF");
  ASSERT_EQ(run.exitCode, 0) << run.output();
  const std::string good = Slurp(file);
  ASSERT_EQ(good.size(), 1024u);

  // Sector 1 under another key; then no card at all.
  ASSERT_EQ(sim.Control("m1 setblock 7 112233445566FF078069112233445566"), "ok");
  run = Cardstation("m1 dump " + simtest::Quoted(file) + " --key FFFFFFFFFFFF");
  EXPECT_EQ(run.exitCode, 1) << run.output();
  EXPECT_NE(run.output().find("sectors 1 could not be read"), std::string::npos) << run.output();
  EXPECT_EQ(Slurp(file), good) << "a failed dump overwrote the good one";
  ASSERT_EQ(sim.Control("m1 remove"), "ok away");
  run = Cardstation("m1 dump " + simtest::Quoted(file) + " --key FFFFFFFFFFFF");
  EXPECT_EQ(run.exitCode, 1) << run.output();
  EXPECT_EQ(Slurp(file), good);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "a file was left behind";

  ASSERT_EQ(sim.Control("m1 present"), "ok present");
  run = Cardstation("m1 dump " + simtest::Quoted(file) + " --key FFFFFFFFFFFF --partial");
  EXPECT_EQ(run.exitCode, 1) << run.output();
  EXPECT_NE(run.output().find("sectors 1 missing"), std::string::npos) << run.output();
  const std::string partial = Slurp(file);
  ASSERT_EQ(partial.size(), 1024u);
  EXPECT_EQ(partial.substr(0, 64), good.substr(0, 64));
  EXPECT_EQ(partial.substr(64, 64), std::string(64, '\0'));
  EXPECT_EQ(partial.substr(128), good.substr(128));
}

TEST_F(CardstationOnSim, ATrailerIsWrittenOnlyWithForceAndReadsWithKeyAUnknown) {
  const std::string trailer = "m1 write 7 FFFFFFFFFFFFFF078069FFFFFFFFFFFF --key FFFFFFFFFFFF";
  ToolRun run = Cardstation(trailer);
  EXPECT_EQ(run.exitCode, 2) << run.output();
  EXPECT_NE(run.output().find("--force"), std::string::npos) << run.output();
  EXPECT_NE(sim.Control("status").find("requests=0 "), std::string::npos) << "the reader was reached";
  run = Cardstation(trailer + " --force");
  EXPECT_EQ(run.exitCode, 0) << run.output();

  run = Cardstation("m1 read 7 --key FFFFFFFFFFFF");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.output().find("block 7: ?? ?? ?? ?? ?? ?? FF 07 80 69"), std::string::npos) << run.output();
  EXPECT_EQ(run.output().find("block 7: 00 00 00 00 00 00"), std::string::npos) << run.output();
}

TEST_F(CardstationOnSim, BlockNumbersAreDecimalOrHexNeverOctal) {
  ASSERT_EQ(sim.Control("m1 setblock 10 0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A"), "ok");
  for (const char* number : {"10", "010", "0x0a", "0XA"}) {
    SCOPED_TRACE(number);
    const ToolRun run = Cardstation(std::string("m1 read ") + number + " --key FFFFFFFFFFFF");
    EXPECT_EQ(run.exitCode, 0) << run.output();
    EXPECT_NE(run.output().find("block 10: 0A 0A 0A 0A"), std::string::npos) << run.output();
  }
  EXPECT_EQ(Cardstation("m1 read 08 --key FFFFFFFFFFFF").exitCode, 0) << "08 is eight";
  for (const char* bad : {"0x", "1e1", " 5", "+5", "0x40", "64"}) {
    EXPECT_EQ(Cardstation("m1 read " + simtest::Quoted(bad) + " --key FFFFFFFFFFFF").exitCode, 2) << bad;
  }
}

}  // namespace
