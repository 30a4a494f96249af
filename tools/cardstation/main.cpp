// cardstation: a technician's tool on the station libraries' exported functions.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "library_locator.h"
#include "printer_commands.h"

namespace {

// Global usage text, shown on its own for help and passed to UsageError by the checks in main.
// Texts for a single command come from that command, so a new command needs a line here as well as
// an entry in kCommands; printer is the exception and is dispatched in main.
constexpr const char* kUsage =
    "usage: cardstation [-v] [--lib-dir DIR] COMMAND [ARGS ...]\n"
    "       cardstation --help | --version\n"
    "\n"
    "Commands (cardstation COMMAND --help for each):\n"
    "  readers                         list the readers found, with their paths\n"
    "  probe [--library corvex|marlex|sorncard]  open the reader, show its firmware version\n"
    "  beep [VALUE] [--library corvex|marlex|sorncard]\n"
    "  led on|off\n"
    "  m1 scan | read | write | dump | restore   M1 cards (m1 scan --library sorncard)\n"
    "  bits read | write | show        card bit ranges and bit text (SORNCard)\n"
    "  keys change SECTOR ...          rewrite a sector trailer (SORNCard)\n"
    "  keyfile write | check           the card-data library's area key file\n"
    "  apdu [--rf | --psam SLOT] APDU ... | --script FILE   APDUs in one session\n"
    "  cpu ...                         CPU card and PSAM steps (TALV_Cardlib)\n"
    "  printer ...                     card printers (cardstation printer --help)\n"
    "  demo                            a whole issuing run\n"
    "\n"
    "Options:\n"
    "  -v, --verbose     trace the traffic with the devices (hex) on standard error\n"
    "  --lib-dir DIR     load the libraries from DIR\n"
    "  -h, --help        this text; --version  the tool's version\n"
    "\n"
    "Hex is read with or without spaces or colons between bytes (\"00A4\", \"00 A4\",\n"
    "\"00:a4\"); numbers in decimal or as 0x hex. CARDSTATION_VBUS=DIR reaches the\n"
    "simulator's bus. Exit codes: 0 done, 1 failed, 2 usage, 3 no library, 4 no reader.\n";

// Ties a command word to its handler. The handler gets only the words after its own name, and its
// return value becomes the exit code of the process.
struct Command {
  const char* name;
  int (*run)(const cardstation::Words& args);
};

// Looked up by exact name in main. "printer" is not in the table because its handler takes an
// argc/argv pair instead of Words.
const Command kCommands[] = {
    {"readers", cardstation::RunReaders}, {"probe", cardstation::RunProbe},
    {"beep", cardstation::RunBeep},       {"led", cardstation::RunLed},
    {"m1", cardstation::RunM1},           {"apdu", cardstation::RunApdu},
    {"demo", cardstation::RunDemo},       {"bits", cardstation::RunBits},
    {"keys", cardstation::RunKeys},       {"cpu", cardstation::RunCpu},
    {"keyfile", cardstation::RunKeyFile},
};

}  // namespace

int main(int argc, char** argv) {
  // Unbuffered: what goes to standard output and standard error stays in order when both
  // are piped into one.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // The tool's own options stand before the command; -v is taken anywhere before "--".
  std::vector<std::string> words;
  // Once "--" is seen, a later -v is an ordinary word. The "--" itself is kept, so the command's
  // own parser sees it too: "apdu -- -v" reaches the command as "--", "-v".
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") optionsEnded = true;
    if (!optionsEnded && (word == "-v" || word == "--verbose")) {
      // The whole command line is scanned before a command runs, so tracing is on from the start
      // even when -v comes last.
      cardstation::EnableTrafficTrace();
    } else {
      words.push_back(word);
    }
  }
  std::size_t first = 0;
  // rfind with position 0 is a prefix test. A word such as "--lib-dirs" therefore enters the loop
  // too and ends in the error branch. The option may be repeated; each occurrence calls
  // SetLibraryDir again.
  while (first < words.size() && words[first].rfind("--lib-dir", 0) == 0) {
    const std::string& word = words[first];
    if (word.rfind("--lib-dir=", 0) == 0) {
      // 10 is the length of "--lib-dir=", so "--lib-dir=/opt/libs" passes on "/opt/libs".
      cardstation::SetLibraryDir(word.substr(10));
      first += 1;
    } else if (word == "--lib-dir" && first + 1 < words.size()) {
      cardstation::SetLibraryDir(words[first + 1]);
      first += 2;
    } else {
      return cardstation::UsageError("--lib-dir needs a value", kUsage);
    }
  }
  // Reached with no words at all and also when only options were given, as in "cardstation -v".
  if (first >= words.size()) return cardstation::UsageError("no command given", kUsage);
  const std::string name = words[first];
  if (name == "help" || name == "--help" || name == "-h") return cardstation::ShowUsage(kUsage);
  if (name == "--version") {
    std::printf("cardstation %s\n", CARDSTATION_VERSION);
    return cardstation::kExitOk;
  }
  int code = cardstation::kExitUsage;
  if (name == "printer") {
    // The printer commands take the classic argument vector, command name first.
    std::vector<char*> vector;
    // The pointers refer to the strings inside words, so words must stay unchanged until
    // RunPrinterCommand returns. There is no closing null pointer; the callee has to go by the
    // count.
    for (std::size_t i = first; i < words.size(); ++i) vector.push_back(words[i].data());
    code = cardstation::RunPrinterCommand(static_cast<int>(vector.size()), vector.data());
  } else {
    // The extra 1 skips the command name, leaving an empty list when nothing follows it.
    const cardstation::Words args(words.begin() + static_cast<std::ptrdiff_t>(first) + 1, words.end());
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
      if (name == c.name) command = &c;
    }
    if (command == nullptr) return cardstation::UsageError("unknown command " + name, kUsage);
    code = command->run(args);
  }
  // A device that did not answer may be one the bus folder was meant to serve.
  if (code != cardstation::kExitOk && code != cardstation::kExitUsage) cardstation::ReportMissingBusFolder();
  return code;
}
