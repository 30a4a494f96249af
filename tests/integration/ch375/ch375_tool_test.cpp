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
  // The reader is listed and named as the one the probe chose.
  ToolRun listed = Cardstation("readers");
  EXPECT_EQ(listed.exitCode, 0) << listed.out;
  EXPECT_NE(listed.out.find("reader CH375      " + readertest::BusDir() + "/ch375/plx0\n1 reader\n"),
            std::string::npos)
      << listed.out;
  listed = Cardstation("probe --library sorncard");
  EXPECT_EQ(listed.exitCode, 0) << listed.out;
  EXPECT_NE(listed.out.find("reader found (SORNCard): the CH375 reader\n"), std::string::npos) << listed.out;

  ASSERT_EQ(sim.Control("m1 setblock 9 00112233445566778899aabbccddeeff"), "ok");
  ToolRun run = Cardstation("bits read 1160 32 --key FFFFFFFFFFFF");  // block 9, byte 1 on
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("32 bits at bit 1160: 11 22 33 44\n"), std::string::npos) << run.out;

  run = Cardstation("bits write 1164 12 0C3A --key FFFFFFFFFFFF");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(sim.Control("m1 block 9"), "ok 001c3a33445566778899aabbccddeeff");
  // The first sector is not written through this reader.
  run = Cardstation("bits write 8 8 FF --key FFFFFFFFFFFF");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("170"), std::string::npos) << run.out;
}

}  // namespace
