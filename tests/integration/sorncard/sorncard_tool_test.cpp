// The cardstation tool's SORNCard commands against station-sim.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "command_run.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

using ToolRun = simtest::CommandRun;

// The shell joins stderr to stdout, so run.out also holds the error messages the tests search for.
// The paths are quoted, while args is left for the shell to split into words.
ToolRun Cardstation(const std::string& args) {
  const std::string libDir = std::filesystem::path(SORNCARD_PATH).parent_path().string();
  return simtest::RunCommand(std::string("'") + CARDSTATION_PATH + "' --lib-dir '" + libDir +
                             "' " + args + " 2>&1");
}

class SornCardTool : public ::testing::Test {
 protected:
  // Each tool run is a process of its own; what one writes reaches the next only through this
  // simulated card.
  simtest::SimProcess sim{{}, readertest::BusDir()};
};

TEST_F(SornCardTool, BitRangesAndKeys) {
  ToolRun run = Cardstation("probe --library sorncard");
  EXPECT_EQ(run.exitCode, 0) << run.out;

  // Bit 636 is bit 4 of byte 79, so the data's first 4 bits are skipped and C3A is written. The
  // read from 632, which is 79 * 8, shows both whole bytes.
  run = Cardstation("bits write 636 12 0C3A --key FFFFFFFFFFFF");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  run = Cardstation("bits read 632 16 --key FFFFFFFFFFFF");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("16 bits at bit 632: 0C 3A\n"), std::string::npos) << run.out;

  // A range beyond the bytes a read gives: the tool names the range that holds it.
  run = Cardstation("bits read 764 8 --key FFFFFFFFFFFF");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.out.find("bits read 760 16"), std::string::npos) << run.out;
  run = Cardstation("bits read 636 12 --key FFFFFFFFFFFF");  // within bytes 79 and 80
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("12 bits at bit 636: 0C 3A\n"), std::string::npos) << run.out;

  run = Cardstation("keys change 5 --auth FFFFFFFFFFFF --mode 3 --key-a 102030405060 "
                    "--key-b 1B2B3B4B5B6B --access FF078069");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(sim.Control("m1 block 23"), "ok 102030405060ff0780691b2b3b4b5b6b");
  // Bit 2560 is 5 * 512, the start of sector 5. The old key now fails with 1, the card's refusal,
  // not the usage code 2.
  EXPECT_EQ(Cardstation("bits read 2560 8 --key FFFFFFFFFFFF").exitCode, 1);
  EXPECT_EQ(Cardstation("bits read 2560 8 --key 102030405060").exitCode, 0);
}

TEST_F(SornCardTool, BitTextAndUsage) {
  ToolRun run = Cardstation("bits show A50F 12");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "101001010000\n");
  EXPECT_EQ(Cardstation("bits show A5 9").exitCode, 2);  // more bits than the data holds
  // Starting at bit 4, 12 bits need two bytes of data and only one is given.
  EXPECT_EQ(Cardstation("bits write 636 12 0C --key FFFFFFFFFFFF").exitCode, 2);
  EXPECT_EQ(Cardstation("keys change 5 --auth FFFFFFFFFFFF --mode 1 --key-a 102030405060").exitCode, 2);
}

}  // namespace
