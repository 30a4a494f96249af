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

// Runs the cardstation command-line tool, one command line at a time, and checks its exit code and
// the text it prints. Most checks are rows of a table that go through Check; tests that need a
// closer look call Cardstation themselves. The first three tests start no simulator, as their
// commands end with help or a refusal. The ToolOnSim tests add a simulated station and a scratch
// folder, and compare what the tool says with what the simulator reports through sim.Control. Rows
// of one table run in order on the same simulator, so a later row may read what an earlier one
// wrote.
struct Case {
  // Written as on a shell command line: single quotes keep hex with spaces together as one
  // argument.
  std::string args;
  // 0 is success, 1 a failure of the work itself and 2 a refused command line. A missing file
  // named by an option (--script, --keys) gives 2, but one named as an operand (m1 restore,
  // keyfile check) gives 1.
  int exitCode;
  const char* out;  // found in standard output ("" for none expected)
  const char* err;  // found in standard error ("" for nothing at all)
};

// `prefix` goes before the arguments (and replaces the build tree's library folder).
void Check(const Case& c, const std::string& prefix = "") {
  // Names the row in a failure message, since every row fails at the same source lines below.
  SCOPED_TRACE(c.args);
  // The second argument is true just when there is no prefix, so that a prefix with its own
  // --lib-dir does not compete with the default library folder.
  const ToolRun run = Cardstation(prefix + c.args, prefix.empty());
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output();
  EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  // The empty string needs a branch of its own because find("") matches at 0 in any text. Here it
  // demands that standard error holds nothing, so a stray warning fails a row that expects
  // success.
  if (*c.err == '\0') {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

// Nothing here reaches a device.
TEST(ToolConventions, HelpVersionAndUsageErrors) {
  // The bad values sit just outside what is allowed: block 64 is one past the last of the 64
  // blocks, and 65536 is one past 16 bits. "4x" shows that a number must be valid to its last
  // character, and "-1" that a minus sign in an operand's place is read as a value and not as an
  // option. In hex, spaces may part bytes but not the two digits of one byte, so "F F" is refused.
  // Block 11 is a trailer because 11 = 2 * 4 + 3, the last block of sector 2. For m1 value, init
  // accepts negative numbers but add does not.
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
      {"printer test-card --help", 0, "test-card KIND: 1, 2 or 3 prints the printer's test card of that kind", ""},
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
      {"apdu --script /nonexistent/script", 2, "", "cannot read the script /nonexistent/script: No such file"},
      {"m1 restore /nonexistent/card.bin --key FFFFFFFFFFFF", 1, "", "cannot read /nonexistent/card.bin: No such file"},
      {"m1 dump x --keys /nonexistent/keys", 2, "", "cannot read the keys file /nonexistent/keys: No such file"},
      {"keyfile check /nonexistent/key", 1, "", "cannot read /nonexistent/key: No such file"},
      {"m1 value", 2, "", "m1 value needs init, read, add or sub"},
      {"m1 value peek 8 --key FFFFFFFFFFFF", 2, "", "unknown m1 value verb peek"},
      {"m1 value init 8 --key FFFFFFFFFFFF", 2, "", "m1 value init takes 2 operands, not 1"},
      {"m1 value read 8 1 --key FFFFFFFFFFFF", 2, "", "m1 value read takes 1 operand, not 2"},
      {"m1 value read 0 --key FFFFFFFFFFFF", 2, "", "block 0 is the manufacturer block; a value block is a data block"},
      {"m1 value add 11 1 --key FFFFFFFFFFFF", 2, "", "block 11 is the trailer of sector 2; a value block"},
      {"m1 value add 8 -1 --key FFFFFFFFFFFF", 2, "", "VALUE must be a number from 0 to 2147483647, not '-1'"},
      {"m1 value init 8 2147483648 --key FFFFFFFFFFFF", 2, "",
       "VALUE must be a number from -2147483648 to 2147483647, not '2147483648'"},
      {"m1 value read 8", 2, "", "--key HEX is required"},
      {"readers now", 2, "", "readers takes no arguments"},
      {"--lib-dir", 2, "", "--lib-dir needs a value"},
  };
  for (const Case& c : cases) Check(c);
}

// The card-data, key-file and CPU-card families: refused before any library is opened,
// so none of these needs a device or the libraries.
TEST(ToolConventions, CardFamiliesHelpAndUsageErrors) {
  // The bits read rows follow from whole bytes being read. For 764 8, one byte is read from byte
  // 764 / 8 = 95, which holds bits 760 to 767, but the range runs to bit 771; two bytes from bit
  // 760 hold it, hence 760 16. For 100 301, 38 bytes from byte 12 end at bit 399 while bit 400 is
  // wanted, so the hint is 96 312. At 8190, 0x10 is 16 bits and would end at 8206, past 8192. For
  // a write, 12 bits at bit 636 touch bytes 79 and 80, so DATA is 2 bytes.
  const Case cases[] = {
      {"bits --help", 0, "usage: cardstation bits read OFFSET LENGTH --key HEX", ""},
      {"bits write -h", 0, "cardstation bits show DATA COUNT", ""},
      {"keys --help", 0, "usage: cardstation keys change SECTOR", ""},
      {"keys change --help", 0, "--mode 0|2|3", ""},
      {"keyfile -h", 0, "usage: cardstation keyfile write FILE --area N --key HEX", ""},
      {"keyfile check --help", 0, "cardstation keyfile check FILE [--show-key]", ""},
      {"cpu --help", 0, "  append FILE DATA\n", ""},
      {"cpu append --help", 0, "usage: cardstation cpu append FILE DATA\n", ""},
      {"cpu random -h", 0, "usage: cardstation cpu random [LENGTH] [--psam]", ""},
      {"help", 0, "bits read | write | show", ""},
      {"probe --library sorncard --help", 0, "usage: cardstation probe [--library corvex|marlex|sorncard]", ""},
      {"m1 scan --library=sorncard -h", 0, "usage: cardstation m1 scan --library sorncard", ""},

      {"bits", 2, "", "bits needs a verb: read, write or show"},
      {"bits peek 1 2", 2, "", "unknown bits verb peek"},
      {"bits read 8", 2, "", "bits read takes 2 operands, not 1"},
      {"bits read 99999 8 --key FFFFFFFFFFFF", 2, "", "OFFSET must be a number from 0 to 8191, not '99999'"},
      {"bits read 8 0 --key FFFFFFFFFFFF", 2, "", "LENGTH must be a number from 1 to 8192, not '0'"},
      {"bits read 8190 0x10 --key FFFFFFFFFFFF", 2, "", "the range of 16 bits at bit 8190 ends past the card's 8192 bits"},
      {"bits read 8 8 --key FFFF", 2, "", "--key must be 6 bytes of hex"},
      {"bits read 764 8 --key FFFFFFFFFFFF", 2, "",
       "bits read gives the ceil(LENGTH/8) card bytes from byte OFFSET/8, and 8 bits at bit 764 does not lie "
       "within them; the nearest range of whole card bytes that holds it is bits read 760 16"},
      {"bits read 100 301 --key FFFFFFFFFFFF", 2, "", "the nearest range of whole card bytes that holds it is bits read 96 312"},
      {"bits write 636 12 0C --key FFFFFFFFFFFF", 2, "", "DATA must be 2 bytes of hex"},
      {"bits write 636 12 '0C 3' --key FFFFFFFFFFFF", 2, "", "12 bits at bit 636 span 2 card bytes"},
      {"bits show A5 9", 2, "", "COUNT must be a number from 0 to 8, not '9'"},
      {"bits show XY 1", 2, "", "DATA must be 1 to 1024 bytes of hex"},
      {"bits read 8 8 --key FFFFFFFFFFFF --library=corvex", 2, "", "--library must be sorncard, not 'corvex'"},
      {"bits read 8 8 --key-b=1", 2, "", "--key-b takes no value"},

      {"keys", 2, "", "keys needs a verb: change"},
      {"keys change", 2, "", "keys change takes 1 operand, not 0"},
      {"keys change 16 --mode 0", 2, "", "SECTOR must be a number from 0 to 15, not '16'"},
      {"keys change 5 --auth FFFFFFFFFFFF --key-a 102030405060", 2, "", "--mode 0|2|3 is required"},
      {"keys change 5 --mode 1 --auth FFFFFFFFFFFF --key-a 102030405060", 2, "", "--mode must be 0, 2 or 3, not '1'"},
      {"keys change 5 --mode 0 --key-a 102030405060", 2, "", "--auth HEX is required"},
      {"keys change 5 --mode 0 --auth FFFFFFFFFFFF --key-a 1020", 2, "", "--key-a must be 6 bytes of hex"},
      {"keys change 5 --mode=2 --auth FFFFFFFFFFFF --key-a 102030405060", 2, "",
       "--key-b HEX is required with --mode 2 or 3"},
      {"keys change 5 --mode 0 --auth FFFFFFFFFFFF --key-a 102030405060 --key-b 12", 2, "",
       "--key-b must be 6 bytes of hex"},
      {"keys change 5 --mode 3 --auth FFFFFFFFFFFF --key-a 102030405060 --key-b 1B2B3B4B5B6B", 2, "",
       "--access HEX is required with --mode 3"},
      {"keys change 5 --mode 3 --auth FFFFFFFFFFFF --key-a 102030405060 --key-b 1B2B3B4B5B6B --access FF0780", 2,
       "", "--access must be 4 bytes of hex"},

      {"keyfile", 2, "", "keyfile needs a verb: write or check"},
      {"keyfile frob F", 2, "", "unknown keyfile verb frob"},
      {"keyfile check", 2, "", "keyfile check takes 1 operand, not 0"},
      {"keyfile write F --area 999 --key 001122334455", 2, "", "--area must be a number from 0 to 255, not '999'"},
      {"keyfile write F --key 001122334455", 2, "", "--area N is required"},
      {"keyfile write F --area 1 --key 0011", 2, "", "--key must be 6 bytes of hex"},
      {"keyfile write F --area 1", 2, "", "--key HEX is required"},

      {"cpu", 2, "", "cpu needs a command"},
      {"cpu frob", 2, "", "unknown cpu command frob"},
      {"cpu psam x", 2, "", "cpu psam takes no operands, not 1"},
      {"cpu append EF07", 2, "", "cpu append takes 2 operands, not 1"},
      {"cpu random 8 16", 2, "", "cpu random takes at most 1 operand, not 2"},
      {"cpu auth 11", 2, "", "TYPE must be a number from 0 to 10, not '11'"},
      {"cpu auth 3 --offset 2", 2, "", "unknown option --offset"},
      {"cpu card --psam", 2, "", "unknown option --psam"},
      {"cpu card --library=other", 2, "", "--library must be cardlib or cardlib-zelt, not 'other'"},
      {"cpu read-bin EF15 16385", 2, "", "LENGTH must be a number from 0 to 16384, not '16385'"},
      {"cpu read-bin EF15 8 --offset 32768", 2, "", "--offset must be a number from 0 to 32767, not '32768'"},
      {"cpu write-bin EF15 0G", 2, "", "DATA must be 0 to 16384 bytes of hex"},
      {"cpu read-rec EF07 0", 2, "", "COUNT must be a number from 1 to 254, not '0'"},
      {"cpu write-rec EF05 '01 0' --dir DF01", 2, "", "ITEMS must be 1 to 16384 bytes of hex"},
      {"cpu write-rec EF05 0100 --count=255", 2, "", "--count must be a number from 1 to 254, not '255'"},
      {"cpu append EF07 'AA:A'", 2, "", "DATA must be 1 to 16384 bytes of hex"},
      {"cpu sign EF05 255", 2, "", "RECORD must be a number from 1 to 254, not '255'"},
      {"cpu sign EF05 1 --mode 2", 2, "", "--mode must be a number from 0 to 1, not '2'"},
      {"cpu random 12", 2, "", "LENGTH must be 8 or 16, not '12'"},

      {"probe --library=sorncard now", 2, "", "probe takes no operands"},
      {"beep 65536 --library sorncard", 2, "", "VALUE must be a number from 0 to 65535, not '65536'"},
      {"m1 read 4 --library sorncard", 2, "", "only m1 scan goes through SORNCard"},
  };
  // These rows run with the usual library folder; that such refusals come before loading is what
  // the next test shows.
  for (const Case& c : cases) Check(c);
}

// Every bad argument is named on a "cardstation: ..." line with exit 2 before any library
// is loaded: with no library to be found, a check made after loading would exit 3.
TEST(ToolConventions, ArgumentsAreCheckedBeforeAnyLibraryIsLoaded) {
  // The expected texts start with "cardstation: " to pin the whole start of the message. Access
  // bytes hold each condition bit twice, once inverted. In FF 07 81 the high half of FF is the
  // inverse of C2 and gives C2 = 0, but the low half of 81 gives C2 = 1, so the bytes contradict
  // each other; FF 07 80 would agree. The m1 restore row exits 1 and not 2, which still differs
  // from the 3 of a library that was not found.
  const Case cases[] = {
      {"printer", 2, "", "cardstation: printer needs a verb"},
      {"printer frob", 2, "", "cardstation: unknown printer verb frob"},
      {"printer list --queue X", 2, "", "cardstation: printer list shows every queue; it takes no --queue"},
      {"printer status now", 2, "", "cardstation: printer status takes no operands, not 1"},
      {"printer send", 2, "", "cardstation: printer send takes 1 operand, not 0"},
      {"printer test-card 4", 2, "", "cardstation: KIND must be a number from 0 to 3, not '4'"},
      {"printer test-card 1 2", 2, "", "cardstation: printer test-card takes one KIND at most"},
      {"printer eject --colour red", 2, "", "cardstation: unknown option --colour"},
      {"printer mag", 2, "", "cardstation: printer mag needs read or write"},
      {"printer mag peek", 2, "", "cardstation: unknown printer mag verb peek"},
      {"printer mag read 1", 2, "", "cardstation: printer mag read takes no operands, not 1"},
      {"printer mag read --tracks 1,4", 2, "", "cardstation: --tracks must list tracks 1 to 3 with commas between, not '1,4'"},
      {"printer mag read --t1 X", 2, "", "cardstation: printer mag read takes --tracks, not --t1"},
      {"printer mag write", 2, "", "cardstation: printer mag write needs --t1, --t2 or --t3"},
      {"printer mag write --t1 A --tracks 1", 2, "", "cardstation: printer mag write takes --t1, --t2 and --t3"},
      {"printer info now", 2, "", "cardstation: printer info takes no operands, not 1"},
      {"printer info --tracks 1", 2, "", "cardstation: unknown option --tracks"},
      {"m1 value add 8 -1 --key FFFFFFFFFFFF", 2, "", "cardstation: VALUE must be a number"},
      {"m1 restore /nonexistent/card.bin --key FFFFFFFFFFFF", 1, "", "cardstation: cannot read /nonexistent/card.bin"},
      {"bits read 4 8 --key FFFFFFFFFFFF", 2, "", "cardstation: bits read gives the ceil(LENGTH/8) card bytes"},
      {"keys change 5 --mode 3 --auth FFFFFFFFFFFF --key-a 102030405060 --key-b 1B2B3B4B5B6B --access FF078169", 2,
       "", "cardstation: --access FF 07 81 has inconsistent access bits"},
      {"cpu auth 11", 2, "", "cardstation: TYPE must be a number from 0 to 10, not '11'"},
      {"demo now", 2, "", "cardstation: demo takes no arguments"},
  };
  // The space at the end matters, since Check joins the prefix and the arguments directly.
  for (const Case& c : cases) Check(c, "--lib-dir /nonexistent ");
}

// Google Test builds a new fixture for each test, so a test starts with its own simulator process
// and an empty scratch folder, and changes to the card or the printers do not reach the next test.
// The simulators share one bus folder and so must not overlap.
class ToolOnSim : public ::testing::Test {
 protected:
  simtest::SimProcess sim{{}, readertest::BusDir()};
  // mkdtemp writes the unique name over the six X characters, so the pattern has to be a writable
  // array and not a pointer to a literal.
  std::filesystem::path dir = [] {
    char pattern[] = "/tmp/cs-tool-XXXXXX";
    return std::filesystem::path(::mkdtemp(pattern));
  }();
  ~ToolOnSim() override { std::filesystem::remove_all(dir); }

  // Returns the full path, ready to go into a command line. Binary mode keeps line ends and zero
  // bytes as given, and the temporary stream closes at the end of its statement, so the content is
  // on disk before the tool runs. A file of the same name is replaced.
  std::string File(const char* name, const std::string& content) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
};

TEST_F(ToolOnSim, HexFormsNumbersAndOptionForms) {
  // The text mixes what a script may hold: a comment, a CR LF line end, an empty line, leading
  // spaces, and hex in both spaced and colon form with either case of letters.
  const std::string script =
      File("read.apdu", "# EF 0015, then its first 5 bytes\r\n\n  00 A4 00 00 02 00 15\n00:b0:00:00:05\n");
  // Order matters in two places: the m1 write row fills block 4 for the m1 read row after it, and
  // the beep row comes last among the beeps so that the status check below sees its value. "010"
  // must give block 10, where octal would give block 8, and 0x0a gives the same block. Both APDUs
  // of a row go to one card session, because the READ BINARY returns bytes of the file that the
  // SELECT chose.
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
  // 0x10 is 16, and the space after it keeps a value such as 160 from matching.
  EXPECT_NE(sim.Control("status").find("last_beep=16 "), std::string::npos);
}

#ifdef CARDLIB_BUILT
TEST_F(ToolOnSim, CardFamiliesTakeTheHexAndOptionFormsAndPrintSpacedHex) {
  // Several rows build on earlier ones. 0x27C is 636, which is bit 4 of byte 79, so 12 bits end
  // with byte 80; the next row reads those two whole bytes from bit 79 * 8 = 632 and finds 0C 3A.
  // The cpu write puts A0 A1 at offset 0x10 = 16, and the read from 15 shows the untouched byte 0F
  // before them. The --force row expects failure 137 from the card, where without --force the tool
  // itself would refuse the access bytes.
  const Case cases[] = {
      {"probe --library=sorncard", 0, "reader found (SORNCard): the HID reader\n", ""},
      {"bits read 0 32 --key=ff:ff:ff:ff:ff:ff", 0, "32 bits at bit 0: 1D 2C 3B 4A\n", ""},
      {"bits write 0x27C 12 '0C 3A' --key 'FF FF FF FF FF FF'", 0, "12 bits at bit 636 written\n", ""},
      {"bits read 632 16 --key FFFFFFFFFFFF --library=sorncard", 0, "16 bits at bit 632: 0C 3A\n", ""},
      {"keys change 5 --auth=FF:FF:FF:FF:FF:FF --mode=0 --key-a '10 20 30 40 50 60'", 0,
       "sector 5 trailer rewritten (mode 0)\n", ""},
      {"m1 scan --library=sorncard", 0, "device information: 53 4E 30 30", ""},
      {"keys change 6 --auth FFFFFFFFFFFF --mode 3 --key-a FFFFFFFFFFFF --key-b FFFFFFFFFFFF --access FF078069", 0,
       "sector 6 trailer rewritten (mode 3)\n", ""},
      // --force lets inconsistent bits through to the card, which refuses them itself.
      {"keys change 6 --auth FFFFFFFFFFFF --mode 3 --key-a FFFFFFFFFFFF --key-b FFFFFFFFFFFF --access FF078169 --force",
       1, "", "changing the keys of sector 6 failed: 137"},
      {"cpu write-bin EF15 'A0:a1' --dir=DDF1 --offset=0x10", 0, "wrote 2 bytes to EF15 at offset 16\n", ""},
      {"cpu read-bin EF15 3 --dir DDF1 --offset 15", 0, "read 3 bytes of EF15 from offset 15: 0F A0 A1\n", ""},
      {"cpu card", 0, "CPU card in the field, ATS 13 78 80 70 ", ""},
      {"cpu psam", 0, "(answer to reset 3B 6C ", ""},
      {"cpu random 0x10", 0, "challenge of 16 bytes from the card: ", ""},
  };
  for (const Case& c : cases) Check(c);
  // Block 23 is the trailer of sector 5 (5 * 4 + 3), and "ok " plus the 12 digits of key A make 15
  // characters. This asks the simulator directly whether the key change reached the card.
  EXPECT_EQ(sim.Control("m1 block 23").substr(0, 15), "ok 102030405060");
}
#endif

// The printers' control commands answer help, and count their queues in good English.
TEST_F(ToolOnSim, SimulatorPrinterControlAnswersHelp) {
  const std::string help = sim.Control("printer help");
  EXPECT_EQ(help.rfind("ok printer list | add QUEUE TYPE | remove QUEUE | QUEUE ACTION", 0), 0u) << help;
  EXPECT_NE(help.find(" feeder "), std::string::npos) << help;
  ASSERT_EQ(sim.Control("printer remove Card Printer B").rfind("ok", 0), 0u);
  ASSERT_EQ(sim.Control("printer remove Card Printer C").rfind("ok", 0), 0u);
  // An exact comparison, so both the singular "1 queue" and the absence of the removed queues are
  // checked.
  EXPECT_EQ(sim.Control("printer list"), "ok 1 queue: Card Printer A");
}

TEST_F(ToolOnSim, VerboseTracesTheTraffic) {
  // The run without the flag comes first, to show that the trace appears only on request; the loop
  // then tries the flag before and after the command.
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
  // 09 is the length and f6 its complement. The 9 bytes counted are 0a 00 01 and the 6 of the key;
  // the checksum follows them, which makes 7 masked bytes. The checksum is masked too because it
  // is computed over the key and would give away something about it.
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
  // With the reader gone the command exits 4, a code of its own that a caller can tell from a
  // usage error or a failed operation.
  sim.Control("reader unplug");
  run = Cardstation("readers");
  EXPECT_EQ(run.exitCode, 4) << run.output();
  EXPECT_NE(run.err.find("no reader found"), std::string::npos) << run.err;
  // The first simulator must stop before the second starts, since both serve the same bus folder.
  sim.Stop();
  simtest::SimProcess other({"--product", "5689"}, readertest::BusDir());
  run = Cardstation("readers");
  EXPECT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.out.find("reader 1234:5689  " + readertest::BusDir() + "/hid/1234_5689\n"), std::string::npos)
      << run.out;
}

// A file that cannot be opened gives an empty string, so a dump that was never written shows up as
// a wrong size or content in the caller's check.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ToolOnSim, DumpAndRestoreWholeCards) {
  // Sector 2 gets keys of its own, key A A0A1A2A3A4A5 and key B B0B1B2B3B4B5, and access
  // bits 78 77 88: data read with either key, written with key B; key B never reads back.
  ASSERT_EQ(sim.Control("m1 setblock 11 A0A1A2A3A4A578778869B0B1B2B3B4B5").rfind("ok", 0), 0u);
  // setblock takes no key and writes the simulated card directly, whatever the sector's access
  // bits say. Block 8 is the first block of sector 2.
  ASSERT_EQ(sim.Control("m1 setblock 8 000102030405060708090A0B0C0D0E0F").rfind("ok", 0), 0u);
  const std::string dump = (dir / "card.bin").string();
  // 1024 bytes is the size of a whole card, 64 blocks of 16. The x filling is unlike the card's
  // data, so any overwriting would show.
  const std::string good(1024, 'x');
  File("card.bin", good);

  // One key for all: sector 2 stays closed and the good file stays as it was.
  ToolRun run = Cardstation("m1 dump " + dump + " --key FFFFFFFFFFFF");
  EXPECT_EQ(run.exitCode, 1) << run.output();
  EXPECT_NE(run.out.find("sector 2 (3 of 16) not readable with the keys given\n"), std::string::npos) << run.out;
  // Sector 15 comes after the closed sector 2, so this shows that the tool reads on after a
  // failure and reports the rest.
  EXPECT_NE(run.out.find("sector 15 (16 of 16) read with key A\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("sector 2 could not be read"), std::string::npos) << run.err;
  // A partial result must not replace an earlier complete dump.
  EXPECT_EQ(ReadAll(dump), good);

  // A keys file with sector 2's key B only (key A not known): every sector is read.
  std::string keys = "# sector key A key B\n";
  for (int sector = 0; sector < 16; ++sector) {
    // A dash stands for a key that is not known. The colon form in one line also shows that the
    // keys file takes the same hex forms as the command line.
    keys += sector == 2 ? "2 - B0:B1:B2:B3:B4:B5\n" : std::to_string(sector) + " FFFFFFFFFFFF FFFFFFFFFFFF\n";
  }
  const std::string keyFile = File("keys.txt", keys);
  run = Cardstation("m1 dump " + dump + " --keys " + keyFile);
  ASSERT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.out.find("sector 2 (3 of 16) read with key B\n"), std::string::npos) << run.out;
  const std::string image = ReadAll(dump);
  ASSERT_EQ(image.size(), 1024u);
  EXPECT_EQ(image.substr(0, 4), std::string("\x1D\x2C\x3B\x4A", 4));
  // The explicit length 4 is needed because the text starts with a zero byte; built from the
  // pointer alone, the string would be empty.
  EXPECT_EQ(image.substr(8 * 16, 4), std::string("\x00\x01\x02\x03", 4));
  // The trailer of sector 2 holds the key B that opened it; key A was not known.
  EXPECT_EQ(image.substr(11 * 16 + 10, 6), "\xB0\xB1\xB2\xB3\xB4\xB5");
  // A trailer is 6 bytes of key A, 4 of access data and 6 of key B. A card does not give key A
  // back on reading, so the tool has to fill in the key it used, or the dump could not serve as a
  // keys file.
  EXPECT_EQ(image.substr(3 * 16, 6), "\xFF\xFF\xFF\xFF\xFF\xFF");

  // Restore: the card's data come back; a dump serves as the keys file too.
  sim.Control("m1 setblock 8 FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  sim.Control("m1 setblock 1 EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE");
  run = Cardstation("m1 restore " + dump + " --keys " + keyFile);
  ASSERT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.out.find("sector 15 (16 of 16) written\n"), std::string::npos) << run.out;
  EXPECT_EQ(sim.Control("m1 block 8"), "ok 000102030405060708090a0b0c0d0e0f");
  // Block 1 was overwritten after the dump, so zeros here can only have come from the restore.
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

// A key that authenticates but may not read or write the data gives way to the other key.
TEST_F(ToolOnSim, DumpAndRestoreTryKeyBWhereKeyAOpensButMayNot) {
  // Access bits 0F 00 FF: sector 2's data read and written with key B only, though key A
  // authenticates.
  ASSERT_EQ(sim.Control("m1 setblock 11 A0A1A2A3A4A50F00FF69B0B1B2B3B4B5").rfind("ok", 0), 0u);
  ASSERT_EQ(sim.Control("m1 setblock 9 99999999999999999999999999999999").rfind("ok", 0), 0u);
  std::string keys;
  for (int sector = 0; sector < 16; ++sector) {
    // Sector 2 has both keys, and since key A authenticates, only the refused read can send the
    // tool on to key B. The other sectors have no key B, so there key A has to do.
    keys += sector == 2 ? "2 A0A1A2A3A4A5 B0B1B2B3B4B5\n" : std::to_string(sector) + " FFFFFFFFFFFF -\n";
  }
  const std::string keyFile = File("keys.txt", keys);
  const std::string dump = (dir / "card.bin").string();
  ToolRun run = Cardstation("m1 dump " + dump + " --keys " + keyFile);
  ASSERT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.out.find("sector 2 (3 of 16) read with key B\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("sector 0 (1 of 16) read with key A\n"), std::string::npos) << run.out;
  EXPECT_EQ(ReadAll(dump).substr(9 * 16, 16), std::string(16, '\x99'));

  // Clearing the block first makes the restore provable: without a write through key B it would
  // stay zero.
  sim.Control("m1 setblock 9 00000000000000000000000000000000");
  run = Cardstation("m1 restore " + dump + " --keys " + keyFile);
  ASSERT_EQ(run.exitCode, 0) << run.output();
  EXPECT_NE(run.out.find("sector 2 (3 of 16) written\n"), std::string::npos) << run.out;
  EXPECT_EQ(sim.Control("m1 block 9"), "ok 99999999999999999999999999999999");
}

}  // namespace
