// cardstation keyfile: what it writes is what the library reads; check never shows the
// key unless asked to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "command_run.h"
#include "sorncard/keyfile/key_file_format.h"
#include "sorncard/plx/area_key_file.h"

namespace {

using ToolRun = simtest::CommandRun;

ToolRun Tool(const std::string& arguments) {
  return simtest::RunProgram(CARDSTATION_PATH, arguments);
}

class KeyFileTool : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X's in place, so the pattern has to be a writable array and not a
  // string literal. Each test thus gets a directory of its own.
  void SetUp() override {
    char pattern[] = "/tmp/cs-keyfile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    file = dir + "/" + sorncard::keyfile::kAreaKeyFileName;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string dir, file;
};

TEST_F(KeyFileTool, WrittenFileIsReadByTheLibrary) {
  const ToolRun write = Tool("keyfile write " + file + " --area 9 --key 0A1B2C3D4E5F");
  ASSERT_EQ(write.exitCode, 0) << write.output;
  EXPECT_EQ(std::filesystem::file_size(file), 16u);
  std::uint8_t area = 0, key[6] = {};
  // The library is given only the directory, with its trailing slash, so the test also fails if
  // kAreaKeyFileName is not the name it looks for.
  ASSERT_EQ(sorncard::plx::ReadAreaKeyFileIn(dir + "/", &area, key), 0);
  EXPECT_EQ(area, 9);
  EXPECT_EQ(key[0], 0x0A);
  EXPECT_EQ(key[5], 0x5F);

  const ToolRun check = Tool("keyfile check " + file);
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_NE(check.output.find("check byte holds"), std::string::npos) << check.output;
  // The same digits are searched for again with --show-key below. That second run shows the
  // absence here is not just a different spelling of the key.
  EXPECT_EQ(check.output.find("0A1B2C3D4E5F"), std::string::npos) << check.output;
  const ToolRun shown = Tool("keyfile check " + file + " --show-key");
  EXPECT_NE(shown.output.find("0A1B2C3D4E5F"), std::string::npos) << shown.output;
}

TEST_F(KeyFileTool, CheckTellsABrokenFile) {
  ASSERT_EQ(Tool("keyfile write " + file + " --area 1 --key 000000000000").exitCode, 0);
  {
    // Opening with both in and out keeps the existing bytes; out alone would empty the file. One
    // byte changes and the length stays 16, and the block closes the stream so the change is on
    // disk before the tool runs.
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(3);
    io.put('\x55');
  }
  const ToolRun wrong = Tool("keyfile check " + file);
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.output.find("check byte wrong"), std::string::npos) << wrong.output;
  std::filesystem::resize_file(file, 7);
  const ToolRun cut = Tool("keyfile check " + file);
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_NE(cut.output.find("too short"), std::string::npos) << cut.output;
}

TEST_F(KeyFileTool, BadArgumentsAreRefused) {
  // A two-byte key, an area one above what a byte holds, a missing area and an unknown subcommand.
  // Exit code 2 sets refused arguments apart from the 1 of a file that fails its check.
  for (const char* args : {"keyfile write F --area 1 --key 0011", "keyfile write F --area 256 --key 001122334455",
                           "keyfile write F --key 001122334455", "keyfile frob F"}) {
    EXPECT_EQ(Tool(args).exitCode, 2) << args;
  }
  EXPECT_FALSE(std::filesystem::exists("F"));
}

}  // namespace
