// The tool's conventions, as a table: help at every level on standard output with exit
// 0, the version, the hex forms it reads and the form it prints, numbers, options given
// as --opt=value, and usage errors that name the argument and its allowed range.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "reader_bus.h"
#include "sim_process.h"
#include "tool_run.h"

namespace {

using readertest::Cardstation;
using readertest::ToolRun;

struct Case {
  std::string args;
  int exitCode;
  const char* out;  // found in standard output ("" for none expected)
  const char* err;  // found in standard error ("" for nothing at all)
};

void Check(const Case& c) {
  SCOPED_TRACE(c.args);
  const ToolRun run = Cardstation(c.args);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output();
  EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  if (*c.err == '\0') {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

// Nothing here reaches a device.
TEST(ToolConventions, HelpVersionAndUsageErrors) {
  const Case cases[] = {
      {"--help", 0, "usage: cardstation [-v] [--lib-dir DIR] COMMAND", ""},
      {"-h", 0, "m1 scan | read | write | dump | restore", ""},
      {"help", 0, "usage: cardstation", ""},
      {"--version", 0, "cardstation " CARDSTATION_VERSION "\n", ""},
      {"readers --help", 0, "usage: cardstation readers", ""},
      {"probe -h", 0, "usage: cardstation probe", ""},
      {"beep --help", 0, "usage: cardstation beep", ""},
      {"led --help", 0, "usage: cardstation led on|off", ""},
      {"m1 --help", 0, "cardstation m1 restore FILE", ""},
      {"m1 dump -h", 0, "cardstation m1 dump FILE", ""},
      {"apdu --help", 0, "--script FILE", ""},
      {"demo --help", 0, "usage: cardstation demo", ""},
      {"printer --help", 0, "usage: cardstation printer list", ""},
      {"printer mag --help", 0, "cardstation printer mag read", ""},
      {"printer info -h", 0, "cardstation printer info", ""},
      {"", 2, "", "no command given"},
      {"frobnicate", 2, "", "unknown command frobnicate"},
      {"m1 read 64 --key FFFFFFFFFFFF", 2, "", "BLOCK must be a number from 0 to 63, not '64'"},
      {"m1 read 4x --key FFFFFFFFFFFF", 2, "", "BLOCK must be a number from 0 to 63, not '4x'"},
      {"m1 read -1 --key FFFFFFFFFFFF", 2, "", "BLOCK must be a number from 0 to 63, not '-1'"},
      {"m1 read 4 --key FFFFFFFFFF", 2, "", "--key must be 6 bytes of hex"},
      {"m1 read 4 --key 'FF FF FF FF FF F F'", 2, "", "--key must be 6 bytes of hex"},
      {"m1 read 4", 2, "", "--key HEX is required"},
      {"m1 read 4 --key", 2, "", "--key needs a value"},
      {"m1 read 4 --key-b=1 --key FFFFFFFFFFFF", 2, "", "--key-b takes no value"},
      {"m1 read 4 --colour red", 2, "", "unknown option --colour"},
      {"m1 write 4 0011 --key FFFFFFFFFFFF", 2, "", "DATA must be 16 bytes of hex"},
      {"m1 dump card.bin", 2, "", "--key HEX or --keys KEYFILE is required"},
      {"m1 dump", 2, "", "m1 dump takes 1 operand, not 0"},
      {"m1 frob", 2, "", "unknown m1 verb frob"},
      {"beep 65536", 2, "", "VALUE must be a number from 0 to 65535, not '65536'"},
      {"beep --library=other", 2, "", "--library must be corvex, marlex or sorncard, not 'other'"},
      {"led blink", 2, "", "led takes on or off"},
      {"apdu", 2, "", "no APDU given"},
      {"apdu --psam 256 00A40000", 2, "", "SLOT must be a number from 0 to 255, not '256'"},
      {"apdu --psam 1 --rf 00A40000", 2, "", "--rf or --psam, not both"},
      {"apdu 00A400", 2, "", "APDU 1 must be 4 to 255 bytes of hex"},
      {"apdu 00A40000 '00 A 40 00'", 2, "", "APDU 2 must be 4 to 255 bytes of hex"},
      {"apdu 00A40000 00G40000", 2, "", "APDU 2 must be 4 to 255 bytes of hex"},
      {"apdu --script /nonexistent/script", 2, "", "cannot read the script /nonexistent/script"},
      {"readers now", 2, "", "readers takes no arguments"},
      {"--lib-dir", 2, "", "--lib-dir needs a value"},
  };
  for (const Case& c : cases) Check(c);
}

class ToolOnSim : public ::testing::Test {
 protected:
  simtest::SimProcess sim{{}, readertest::BusDir()};
  std::filesystem::path dir = [] {
    char pattern[] = "/tmp/cs-tool-XXXXXX";
    return std::filesystem::path(::mkdtemp(pattern));
  }();
  ~ToolOnSim() override { std::filesystem::remove_all(dir); }

  std::string File(const char* name, const std::string& content) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
};

TEST_F(ToolOnSim, HexFormsNumbersAndOptionForms) {
  const std::string script =
      File("read.apdu", "# EF 0015, then its first 5 bytes\r\n\n  00 A4 00 00 02 00 15\n00:b0:00:00:05\n");
  const Case cases[] = {
      // One session: a SELECT and a READ BINARY that depends on it, in three hex forms.
      {"apdu '00 A4 00 00 02 00 15' 00:b0:00:00:05", 0,
       "> 00 B0 00 00 05\n< A0 A1 A2 A3 A4\nSW 90 00\n", ""},
      {"apdu 00A40000020015 00B0000005", 0, "< A0 A1 A2 A3 A4\nSW 90 00\n", ""},
      // A card's error status word is an answer: printed apart, exit 0.
      {"apdu 00A40000020099", 0, "> 00 A4 00 00 02 00 99\nSW 6A 82\n", ""},
      {"apdu --script=" + script, 0, "< A0 A1 A2 A3 A4\nSW 90 00\n", ""},
      {"apdu --psam=1 0084000008", 0, "PSAM 1 reset answer: 3B 6C", ""},
      // Numbers are decimal or 0x hex, never octal; --opt=value as --opt value.
      {"m1 read 010 --key=FFFFFFFFFFFF", 0, "block 10: 00 00 00 00", ""},
      {"m1 read 0x0a --key FF:FF:FF:FF:FF:FF", 0, "block 10: ", ""},
      {"m1 read 0 --key 'ff ff ff ff ff ff'", 0, "block 0: 1D 2C 3B 4A", ""},
      {"m1 write 4 '00:11:22:33 44 55 66 77 8899AABBCCDDEEFF' --key FFFFFFFFFFFF", 0, "block 4 written", ""},
      {"m1 read 4 --key FFFFFFFFFFFF", 0, "block 4: 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\n", ""},
      {"beep 0x10", 0, "beep sent", ""},
  };
  for (const Case& c : cases) Check(c);
  EXPECT_NE(sim.Control("status").find("last_beep=16 "), std::string::npos);
}

TEST_F(ToolOnSim, VerboseTracesTheTraffic) {
  const ToolRun quiet = Cardstation("probe");
  EXPECT_EQ(quiet.err, "");
  for (const char* args : {"-v probe", "probe -v", "--verbose probe"}) {
    const ToolRun run = Cardstation(args);
    EXPECT_EQ(run.exitCode, 0) << run.output();
    // The status request and its answer, as the link writes them.
    EXPECT_NE(run.err.find("hid out 00 a2 13 b4 01 fe 01 01"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("hid in  00 a2 13 b4"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("firmware version: RDR 3.12"), std::string::npos) << run.out;
  }
  // Keys are secrets: the authentication request shows them, and its checksum, as **.
  const ToolRun run = Cardstation("-v m1 read 4 --key A1A2A3A4A5A6");
  EXPECT_EQ(run.exitCode, 1) << run.output();
  EXPECT_NE(run.err.find("hid out 00 a2 13 b4 09 f6 0a 00 01 ** ** ** ** ** ** ** 00"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("a1 a2 a3"), std::string::npos) << run.err;
}

TEST_F(ToolOnSim, ReadersListsBothProductsWithTheirPaths) {
  ToolRun run = Cardstation("readers");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.out.find("reader 1234:5678  " + readertest::BusDir() + "/hid/1234_5678\n1 reader\n"),
            std::string::npos)
      << run.out;
  sim.Control("reader unplug");
  run = Cardstation("readers");
  EXPECT_EQ(run.exitCode, 4) << run.output();
  EXPECT_NE(run.err.find("no reader found"), std::string::npos) << run.err;
  sim.Stop();
  simtest::SimProcess other({"--product", "5689"}, readertest::BusDir());
  run = Cardstation("readers");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.out.find("reader 1234:5689  " + readertest::BusDir() + "/hid/1234_5689\n"), std::string::npos)
      << run.out;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ToolOnSim, DumpAndRestoreWholeCards) {
  // Sector 2 gets keys of its own, key A A0A1A2A3A4A5 and key B B0B1B2B3B4B5, and access
  // bits 78 77 88: data read with either key, written with key B; key B never reads back.
  ASSERT_EQ(sim.Control("m1 setblock 11 A0A1A2A3A4A578778869B0B1B2B3B4B5").rfind("ok", 0), 0u);
  ASSERT_EQ(sim.Control("m1 setblock 8 000102030405060708090A0B0C0D0E0F").rfind("ok", 0), 0u);
  const std::string dump = (dir / "card.bin").string();
  const std::string good(1024, 'x');
  File("card.bin", good);

  // One key for all: sector 2 stays closed and the good file stays as it was.
  ToolRun run = Cardstation("m1 dump " + dump + " --key FFFFFFFFFFFF");
  EXPECT_EQ(run.exitCode, 1) << run.output();
  EXPECT_NE(run.out.find("sector 3/16 not readable with the keys given\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("sector 16/16 read with key A\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("sectors 2 could not be read"), std::string::npos) << run.err;
  EXPECT_EQ(ReadAll(dump), good);

  // A keys file with sector 2's key B only (key A not known): every sector is read.
  std::string keys = "# sector key A key B\n";
  for (int sector = 0; sector < 16; ++sector) {
    keys += sector == 2 ? "2 - B0:B1:B2:B3:B4:B5\n" : std::to_string(sector) + " FFFFFFFFFFFF FFFFFFFFFFFF\n";
  }
  const std::string keyFile = File("keys.txt", keys);
  run = Cardstation("m1 dump " + dump + " --keys " + keyFile);
  ASSERT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.out.find("sector 3/16 read with key B\n"), std::string::npos) << run.out;
  const std::string image = ReadAll(dump);
  ASSERT_EQ(image.size(), 1024u);
  EXPECT_EQ(image.substr(0, 4), std::string("\x1D\x2C\x3B\x4A", 4));
  EXPECT_EQ(image.substr(8 * 16, 4), std::string("\x00\x01\x02\x03", 4));
  // The trailer of sector 2 holds the key B that opened it; key A was not known.
  EXPECT_EQ(image.substr(11 * 16 + 10, 6), "\xB0\xB1\xB2\xB3\xB4\xB5");
  EXPECT_EQ(image.substr(3 * 16, 6), "\xFF\xFF\xFF\xFF\xFF\xFF");

  // Restore: the card's data come back; a dump serves as the keys file too.
  sim.Control("m1 setblock 8 FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  sim.Control("m1 setblock 1 EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE");
  run = Cardstation("m1 restore " + dump + " --keys " + keyFile);
  ASSERT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.out.find("sector 16/16 written\n"), std::string::npos) << run.out;
  EXPECT_EQ(sim.Control("m1 block 8"), "ok 000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(sim.Control("m1 block 1"), "ok 00000000000000000000000000000000");
  EXPECT_EQ(sim.Control("m1 block 11").substr(0, 15), "ok a0a1a2a3a4a5");  // trailers left alone

  const Case refused[] = {
      {"m1 restore " + File("short.bin", std::string(1000, '\0')) + " --key FFFFFFFFFFFF", 2, "",
       "holds 1000 bytes; a card dump is 1024"},
      {"m1 dump x --keys " + File("bad.txt", "0 FFFFFFFFFFFF FFFFFFFFFFFF\n16 - -\n"), 2, "",
       "bad.txt:2: SECTOR must be a number from 0 to 15, not '16'"},
      {"m1 dump x --keys " + File("bad2.txt", "3 FFFF -\n"), 2, "", "bad2.txt:1: KEYA must be 6 bytes of hex"},
      {"m1 dump x --key FFFFFFFFFFFF --keys " + keyFile, 2, "", "--key or --keys, not both"},
  };
  for (const Case& c : refused) Check(c);
}

}  // namespace
