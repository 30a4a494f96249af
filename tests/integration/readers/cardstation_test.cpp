// The cardstation tool against station-sim: exit codes and readable output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "command_run.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

using ToolRun = simtest::CommandRun;

ToolRun Cardstation(const std::string& args, bool withLibDir = true) {
  const std::string libDir = std::filesystem::path(CORVEX_PATH).parent_path().string();
  return simtest::RunCommand(std::string("'") + CARDSTATION_PATH + "' " +
                             (withLibDir ? "--lib-dir '" + libDir + "' " : "") + args + " 2>&1");
}

class CardstationOnSim : public ::testing::Test {
 protected:
  simtest::SimProcess sim{{}, readertest::BusDir()};
};

TEST_F(CardstationOnSim, ProbeBeepAndScan) {
  ToolRun run = Cardstation("probe");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("firmware version: RDR 3.12"), std::string::npos) << run.output;

  run = Cardstation("beep");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(sim.Control("status").find("beeps=1 "), std::string::npos);

  run = Cardstation("m1 scan");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("serial 4A3B2C1D"), std::string::npos) << run.output;

  run = Cardstation("m1 read 4 --key 010203040506");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("authentication of sector 1 failed"), std::string::npos) << run.output;
}

TEST_F(CardstationOnSim, ClearFailures) {
  sim.Control("reader unplug");
  ToolRun run = Cardstation("probe");
  EXPECT_EQ(run.exitCode, 4) << run.output;
  EXPECT_NE(run.output.find("no reader answers"), std::string::npos) << run.output;

  run = Cardstation("--lib-dir /nonexistent probe", false);
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_NE(run.output.find("cannot load"), std::string::npos) << run.output;

  EXPECT_EQ(Cardstation("m1 read 99 --key FFFFFFFFFFFF").exitCode, 2);
}

}  // namespace
