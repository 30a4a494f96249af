// The cardstation tool's SORNCard commands with only the CH375 reader on the station.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "command_run.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

using ToolRun = simtest::CommandRun;

ToolRun Cardstation(const std::string& args) {
  const std::string libDir = std::filesystem::path(SORNCARD_PATH).parent_path().string();
  return simtest::RunProgram(CARDSTATION_PATH, "--lib-dir '" + libDir + "' " + args);
}

TEST(Ch375Tool, BitRangesWithOnlyTheCh375Reader) {
  simtest::SimProcess sim({"--no-reader", "--ch375"}, readertest::BusDir());
  ASSERT_EQ(sim.Control("m1 setblock 9 00112233445566778899aabbccddeeff"), "ok");
  ToolRun run = Cardstation("bits read 1160 32 --key FFFFFFFFFFFF");  // block 9, byte 1 on
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("32 bits at bit 1160: 11223344"), std::string::npos) << run.output;

  run = Cardstation("bits write 1164 12 0C3A --key FFFFFFFFFFFF");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(sim.Control("m1 block 9"), "ok 001c3a33445566778899aabbccddeeff");
  // The first sector is not written through this reader.
  run = Cardstation("bits write 8 8 FF --key FFFFFFFFFFFF");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("170"), std::string::npos) << run.output;
}

}  // namespace
