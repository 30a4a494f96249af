// The cardstation tool against station-sim: exit codes and readable output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "bus_folder.h"
#include "command_run.h"
#include "reader_bus.h"
#include "sim_process.h"
#include "tool_run.h"

namespace {

using readertest::Cardstation;
using readertest::ToolRun;

// GoogleTest builds a new fixture object for each test, so the sim member is constructed afresh
// every time. Within one test the state stays: a key changed, a record appended or a reader
// unplugged is met by all later tool runs.
class CardstationOnSim : public ::testing::Test {
 protected:
  simtest::SimProcess sim{{}, readertest::BusDir()};
};

#ifdef SIM_DRAWS_CARDS
// Turning the macro into a constant lets the demo test use a plain if, so both branches are
// compiled in either build.
constexpr bool kSimDrawsCards = true;
#else
constexpr bool kSimDrawsCards = false;
#endif

TEST_F(CardstationOnSim, ProbeBeepAndScan) {
  ToolRun run = Cardstation("probe");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.output().find("firmware version: RDR 3.12"), std::string::npos) << run.output();
  EXPECT_NE(run.out.find("status record: 34 12 78 56 02 04 03 01 52 44 52 20 33 2E 31 32 00"), std::string::npos)
      << run.out;

  run = Cardstation("beep");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  // The space after the 1 is part of the search, so beeps=10 would not pass.
  EXPECT_NE(sim.Control("status").find("beeps=1 "), std::string::npos);

  run = Cardstation("m1 scan");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.output().find("serial 4A3B2C1D"), std::string::npos) << run.output();

  // Sectors here have four blocks, so block 4 is the first of sector 1, the sector the message
  // must name.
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

  // The reader is still unplugged, which would give exit code 4. The 2 shows that the block number
  // is checked before a reader is looked for: blocks end at 63.
  EXPECT_EQ(Cardstation("m1 read 99 --key FFFFFFFFFFFF").exitCode, 2);
}

// A bus folder that does not exist is named (the tool checks it on Linux).
TEST_F(CardstationOnSim, AMissingBusFolderIsNamed) {
  if (!simtest::OnPosixShell()) GTEST_SKIP() << "the tool names a missing bus folder on Linux";
  simtest::SetVariable("CARDSTATION_VBUS", "/nonexistent/bus");
  const ToolRun run = Cardstation("probe");
  // The variable belongs to the whole test process and is inherited by every tool it starts, so
  // the real folder is put back before the next run and before other tests.
  simtest::SetBusVariable(readertest::BusDir());
  EXPECT_EQ(run.exitCode, 4) << run.output();
  EXPECT_NE(run.err.find("cardstation: CARDSTATION_VBUS names /nonexistent/bus, a folder that does not exist"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Cardstation("probe").err.find("CARDSTATION_VBUS"), std::string::npos);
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
  // The face the demo lays out is printed on the monochrome panel; where the simulator
  // draws its cards (SIM_DRAWS_CARDS), the summary names the picture of it.
  std::ifstream record(readertest::BusDir() + "/printed/Card Printer A/card-0001.txt");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. If the file is missing the string is empty and the next check fails.
  const std::string recorded((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
  EXPECT_NE(recorded.find("panels: front colour panel 1, front monochrome\n"), std::string::npos) << recorded;
  const std::size_t named = run.output().find("; the card's picture: ");
  if (kSimDrawsCards) {
    ASSERT_NE(named, std::string::npos) << run.output();
    // The search starts at the label found above, so the path must come after it and not merely
    // somewhere in the output.
    EXPECT_NE(run.output().find("printed/Card Printer A/card-0001-front.png\n", named), std::string::npos)
        << run.output();
  } else {
    EXPECT_EQ(named, std::string::npos) << run.output();
  }
  // The answer is "ok " (3 characters) and one record of 120 bytes in hex (240 characters), so a
  // second record would make it longer.
  EXPECT_EQ(sim.Control("cpu records DDF1/DF02/EF07").size(), 3 + 240u);
  EXPECT_EQ(sim.Control("cpu signed DDF1/EF05"), "ok 1");
}

// The demo reads back the record it appended, the last one, not record 1; once the
// append-only file is full it says so and names the way to a fresh card.
TEST_F(CardstationOnSim, DemoReadsBackItsOwnRecordAndNamesAFullFile) {
  // These 240 hex digits are 120 bytes of AA, stored as record 1. The demo's own record is then
  // number 2, and reading record 1 back would find the wrong data.
  ASSERT_EQ(Cardstation("cpu append EF07 " + std::string(240, 'A') + " --dir DF02").exitCode, 0);
  ToolRun run = Cardstation("demo");
  ASSERT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.out.find("ok  record 2 equal, 120 bytes"), std::string::npos) << run.out;
  // Up to the file's 20 records, then one more.
  for (int record = 3; record <= 20; ++record) {
    // Records 1 and 2 exist already, so 18 appends bring the file to exactly 20, and the next one
    // has to fail.
    ASSERT_EQ(Cardstation("cpu append EF07 " + std::string(240, 'B') + " --dir DF02").exitCode, 0) << record;
  }
  run = Cardstation("demo 2>&1");  // one pipe: the step line and its error in order
  // The demo exits with 1 although the failed step has code 108. The single cpu commands pass the
  // step's code on as their exit code.
  EXPECT_EQ(run.exitCode, 1) << run.output();
  EXPECT_NE(run.out.find("FAILED  EF07 already holds 20 records and took no more: a full append-only file "
                         "needs a fresh card (on the simulator: station-sim ctl cpu fresh)\n"
                         "cardstation: 120-byte record appended to EF07 (secured) failed: 108"),
            std::string::npos)
      << run.output();
  ASSERT_EQ(sim.Control("cpu fresh").rfind("ok", 0), 0u);
  run = Cardstation("demo");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.out.find("ok  record 1 equal"), std::string::npos) << run.out;
}

// A malformed PIN setting is named in the failure line itself, with the PIN length of
// the build, and the PIN is not shown.
TEST_F(CardstationOnSim, AMalformedPinSettingIsNamed) {
  struct PinCase {
    const char* pin;
    const char* args;
    int exitCode;
    const char* expected;
  };
  // The first PIN has the letter O in second place: four characters, but not four hex digits. The
  // third has one digit too many. The PIN 9071 is well formed for the default library and too
  // short for cardlib-zelt, which wants six digits, so the check must follow the library chosen.
  const PinCase cases[] = {
      {"9O71", "cpu psam 2>&1", 105,
       "cardstation: preparing the PSAM failed: 105 (a PSAM step failed); CARDSTATION_PSAM_PIN is not 4 hex "
       "digits, the PIN of this build (it holds 4 characters); nothing was sent to the PSAM"},
      {"9071", "cpu psam --library cardlib-zelt 2>&1", 105, "CARDSTATION_PSAM_PIN is not 6 hex digits"},
      {"90710", "demo 2>&1", 1, "FAILED  CARDSTATION_PSAM_PIN is not 4 hex digits"},
      {"9071", "cpu psam 2>&1", 0, "PSAM prepared"},
  };
  for (const PinCase& c : cases) {
    SCOPED_TRACE(std::string(c.pin) + " " + c.args);
    simtest::SetVariable("CARDSTATION_PSAM_PIN", c.pin);
    const ToolRun run = Cardstation(c.args);
    // Passing nullptr removes the setting before anything is checked, so neither the next case nor
    // a later test inherits it.
    simtest::SetVariable("CARDSTATION_PSAM_PIN", nullptr);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
    // Only the failing cases are searched for the PIN, the value that must not be echoed in the
    // error.
    if (c.exitCode != 0) {
      EXPECT_EQ(run.out.find(c.pin), std::string::npos) << run.out;
    }
  }
}

// A whole-card bit range on a slow reader takes seconds: on a terminal the tool says it is
// at work, through a pipe it does not.
TEST_F(CardstationOnSim, LongOperationsShowProgressOnATerminalOnly) {
  if (!simtest::OnPosixShell()) GTEST_SKIP() << "needs script(1) for a terminal";
  // The delay stretches the read past one second, so that the "1 s" progress text looked for below
  // has time to appear.
  ASSERT_EQ(sim.Control("delay 25"), "ok 25");
  const std::string libDir = std::filesystem::path(CORVEX_PATH).parent_path().string();
  // The single quotes hold paths with spaces together inside the double-quoted argument that
  // script(1) receives.
  const std::string command = std::string("'") + CARDSTATION_PATH + "' --lib-dir '" + libDir +
                              "' bits read 0 8192 --key FFFFFFFFFFFF";
  // script(1) runs the command with a terminal as its standard streams.
  const simtest::CommandRun onTerminal = simtest::RunCommand("script -qec \"" + command + "\" /dev/null");
  EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.out;
  // The leading carriage return moves back to the start of the line, so the progress text can be
  // overwritten in place. That is of no use in a pipe, where the run below must leave stderr
  // empty.
  EXPECT_NE(onTerminal.out.find("\rreading 8192 bits at bit 0 ... 1 s"), std::string::npos) << onTerminal.out;
  EXPECT_NE(onTerminal.out.find("8192 bits at bit 0: 1D 2C 3B 4A"), std::string::npos) << onTerminal.out;
  const ToolRun piped = Cardstation("bits read 0 8192 --key FFFFFFFFFFFF");
  EXPECT_EQ(piped.exitCode, 0) << piped.output();
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out.find("reading"), std::string::npos) << piped.out;
}

TEST_F(CardstationOnSim, DemoWithoutAReaderExitsFour) {
  sim.Control("reader unplug");
  const ToolRun run = Cardstation("demo");
  EXPECT_EQ(run.exitCode, 4) << run.output();
}

TEST_F(CardstationOnSim, CpuCommandsSayWhatTheyDidAndExitWithTheStepsCode) {
  const std::string record(240, 'A');
  ToolRun run = Cardstation("cpu append EF07 " + record + " --dir DF02");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.output().find("appended a record of 120 bytes to EF07 under secure messaging"),
            std::string::npos) << run.output();
  run = Cardstation("cpu read-rec EF07 1 --dir DF02");
  std::string spaced = "AA";
  // The string starts with one AA and gains 119 more, giving the 120 bytes of the record. With the
  // colon before it and the newline after it in the search, a longer or shorter record would not
  // match.
  for (int i = 1; i < 120; ++i) spaced += " AA";
  EXPECT_NE(run.output().find("(120 bytes): " + spaced + "\n"), std::string::npos) << run.output();
  run = Cardstation("cpu auth 3 --dir DF02");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  run = Cardstation("cpu auth 3 2>&1");  // DF02's key, tried in DDF1
  EXPECT_EQ(run.exitCode, 106) << run.output();
  // Piped together, the steps done come before the failure.
  const auto card = run.out.find("CPU card in the field, ATS");
  // Both texts are looked up by position, because the order is part of the check: the card's line
  // must stand before the error when stdout and stderr share one pipe.
  const auto failure = run.out.find("cardstation: external authentication of type 3 failed: 106 (EXTERNAL AUTHENTICATE refused)");
  EXPECT_NE(card, std::string::npos) << run.out;
  EXPECT_NE(failure, std::string::npos) << run.out;
  EXPECT_LT(card, failure) << run.out;
  sim.Control("cpu fault mac");
  EXPECT_EQ(Cardstation("cpu append EF08 " + record.substr(0, 48) + " --dir DF02").exitCode, 108);
  // Each refusal keeps its own code: 108 for the append after "cpu fault mac", 101 for a record of
  // a single byte, and 2 for authentication type 11, the code used for arguments the tool does not
  // accept.
  EXPECT_EQ(Cardstation("cpu append EF07 00 --dir DF02").exitCode, 101);
  EXPECT_EQ(Cardstation("cpu auth 11").exitCode, 2);
}
#endif
// Reads in binary mode so that sizes and zero bytes survive unchanged. A file that cannot be
// opened gives an empty string, not an error.
std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds a folder of its own for each test. The base part is built first and destroyed last, so the
// simulator exists for as long as the folder does.
class CardstationFiles : public CardstationOnSim {
 protected:
  CardstationFiles() {
    dir = simtest::MakePrivateFolder("cs-tool");
  }
  ~CardstationFiles() override {
    // The error code overload is used so that a failed removal does not throw out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir;
};

TEST_F(CardstationFiles, AFailedDumpLeavesTheOldFileAndAPartialOneNamesWhatIsMissing) {
  // An empty path here would make the file name below relative to the working directory.
  ASSERT_FALSE(dir.empty());
  const std::string file = (dir / "card.bin").string();
  ToolRun run = Cardstation("m1 dump " + simtest::Quoted(file) + " --key FFFFFFFFFFFF");
  ASSERT_EQ(run.exitCode, 0) << run.output();
  const std::string good = Slurp(file);
  // A full dump is 64 blocks of 16 bytes.
  ASSERT_EQ(good.size(), 1024u);

  // Sector 1 under another key; then no card at all.
  ASSERT_EQ(sim.Control("m1 setblock 7 112233445566FF078069112233445566"), "ok");
  // Block 7 is the trailer of sector 1 and begins with key A, now 112233445566, so the FF key no
  // longer opens that sector. The other sectors still read, yet without --partial one missing
  // sector fails the whole dump.
  run = Cardstation("m1 dump " + simtest::Quoted(file) + " --key FFFFFFFFFFFF");
  EXPECT_EQ(run.exitCode, 1) << run.output();
  EXPECT_NE(run.output().find("sector 1 could not be read"), std::string::npos) << run.output();
  EXPECT_EQ(Slurp(file), good) << "a failed dump overwrote the good one";
  ASSERT_EQ(sim.Control("m1 remove"), "ok away");
  run = Cardstation("m1 dump " + simtest::Quoted(file) + " --key FFFFFFFFFFFF");
  EXPECT_EQ(run.exitCode, 1) << run.output();
  EXPECT_EQ(Slurp(file), good);
  // One entry means just card.bin: a failed dump may not leave a partly written file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "a file was left behind";

  ASSERT_EQ(sim.Control("m1 present"), "ok present");
  // Bringing the card back does not undo the changed trailer, so sector 1 is still closed. With
  // --partial the file is written, but the exit code remains 1.
  run = Cardstation("m1 dump " + simtest::Quoted(file) + " --key FFFFFFFFFFFF --partial");
  EXPECT_EQ(run.exitCode, 1) << run.output();
  EXPECT_NE(run.output().find("sector 1 missing"), std::string::npos) << run.output();
  const std::string partial = Slurp(file);
  ASSERT_EQ(partial.size(), 1024u);
  EXPECT_EQ(partial.substr(0, 64), good.substr(0, 64));
  // Sector 1 covers bytes 64 to 127. It is filled with zeros rather than left out, so the later
  // sectors keep their offsets, as the next check shows.
  EXPECT_EQ(partial.substr(64, 64), std::string(64, '\0'));
  EXPECT_EQ(partial.substr(128), good.substr(128));
}

TEST_F(CardstationOnSim, ATrailerIsWrittenOnlyWithForceAndReadsWithKeyAUnknown) {
  const std::string trailer = "m1 write 7 FFFFFFFFFFFFFF078069FFFFFFFFFFFF --key FFFFFFFFFFFF";
  ToolRun run = Cardstation(trailer);
  EXPECT_EQ(run.exitCode, 2) << run.output();
  EXPECT_NE(run.output().find("--force"), std::string::npos) << run.output();
  // A request count of 0 proves that the refusal comes from the tool itself, before the card could
  // be touched.
  EXPECT_NE(sim.Control("status").find("requests=0 "), std::string::npos) << "the reader was reached";
  run = Cardstation(trailer + " --force");
  EXPECT_EQ(run.exitCode, 0) << run.output();

  run = Cardstation("m1 read 7 --key FFFFFFFFFFFF");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.output().find("block 7: ?? ?? ?? ?? ?? ?? FF 07 80 69"), std::string::npos) << run.output();
  EXPECT_EQ(run.output().find("block 7: 00 00 00 00 00 00"), std::string::npos) << run.output();
}

TEST_F(CardstationOnSim, ValueBlocks) {
  struct Step {
    const char* args;
    int exitCode;
    const char* output;
  };
  // The rows run in order on one card and build on each other: 100 + 5 = 105, then 105 - 200 =
  // -95, which the next row reads back. They also vary the spelling, with 0x8 for 8 and --key= for
  // --key. Block 9 starts at the smallest 32-bit value, so subtracting 1 would overflow.
  const Step steps[] = {
      {"m1 value init 8 100 --key FFFFFFFFFFFF", 0, "block 8 holds the value 100\n"},
      {"m1 value add 0x8 5 --key FFFFFFFFFFFF", 0, "block 8 holds the value 105\n"},
      {"m1 value sub 8 200 --key=FFFFFFFFFFFF", 0, "block 8 holds the value -95\n"},
      {"m1 value read 8 --key FFFFFFFFFFFF", 0, "block 8 holds the value -95\n"},
      // Transport access bits: key B is readable, so no key, and its rights are none.
      {"m1 value read 8 --key FFFFFFFFFFFF --key-b", 1, "reading the value of block 8 failed: 134"},
      {"m1 value init 9 -2147483648 --key FFFFFFFFFFFF", 0, "block 9 holds the value -2147483648\n"},
      // Below the smallest value: the card refuses, the block keeps its value.
      {"m1 value sub 9 1 --key FFFFFFFFFFFF", 1, "subtracting from block 9 failed: 135"},
      {"m1 value read 9 --key FFFFFFFFFFFF", 0, "block 9 holds the value -2147483648\n"},
      {"m1 value read 10 --key FFFFFFFFFFFF", 1, "reading the value of block 10 failed: 135"},
      {"m1 value read 4 --key 010203040506", 1, "authentication of sector 1 failed"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args);
    const ToolRun run = Cardstation(step.args);
    EXPECT_EQ(run.exitCode, step.exitCode) << run.output();
    EXPECT_NE(run.output().find(step.output), std::string::npos) << run.output();
  }
  // The value block as the card stores it: value, its inverse, value, and the block address.
  EXPECT_EQ(sim.Control("m1 block 8"), "ok a1ffffff5e000000a1ffffff08f708f7");
}

// With the M1 card away the CPU card alone answers the scan: the M1 commands say so
// instead of reporting a refused authentication.
TEST_F(CardstationOnSim, M1CommandsNameTheCpuCardThatAnswered) {
  ASSERT_EQ(sim.Control("m1 remove"), "ok away");
  // The dump names a folder that does not exist, yet the error expected is still the one about the
  // card, so that must be noticed before the file matters.
  for (const char* args : {"m1 read 4 --key FFFFFFFFFFFF", "m1 value read 4 --key FFFFFFFFFFFF",
                           "m1 dump /nonexistent/card.bin --key FFFFFFFFFFFF"}) {
    SCOPED_TRACE(args);
    const ToolRun run = Cardstation(args);
    EXPECT_EQ(run.exitCode, 1) << run.output();
    EXPECT_NE(run.err.find("no M1 card in the field: a CPU card answered (SAK 20)"), std::string::npos)
        << run.output();
    EXPECT_EQ(run.err.find("authentication"), std::string::npos) << run.output();
  }
}

TEST_F(CardstationOnSim, BlockNumbersAreDecimalOrHexNeverOctal) {
  ASSERT_EQ(sim.Control("m1 setblock 10 0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A"), "ok");
  // Read as octal, 010 would be block 8, which does not hold the 0A bytes set above.
  for (const char* number : {"10", "010", "0x0a", "0XA"}) {
    SCOPED_TRACE(number);
    const ToolRun run = Cardstation(std::string("m1 read ") + number + " --key FFFFFFFFFFFF");
    EXPECT_EQ(run.exitCode, 0) << run.output();
    EXPECT_NE(run.output().find("block 10: 0A 0A 0A 0A"), std::string::npos) << run.output();
  }
  EXPECT_EQ(Cardstation("m1 read 08 --key FFFFFFFFFFFF").exitCode, 0) << "08 is eight";
  // 0x40 and 64 are both one past the last block, 63. The others are not plain numbers, though a
  // lenient parser such as strtol would take " 5", "+5" and the 1 of "1e1". Quoting keeps the
  // leading space from being lost in the shell.
  for (const char* bad : {"0x", "1e1", " 5", "+5", "0x40", "64"}) {
    EXPECT_EQ(Cardstation("m1 read " + simtest::Quoted(bad) + " --key FFFFFFFFFFFF").exitCode, 2) << bad;
  }
}

}  // namespace
