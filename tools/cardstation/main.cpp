// cardstation: a technician's tool on the station libraries' exported functions.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "library_locator.h"
#include "printer_commands.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: cardstation [--lib-dir DIR] COMMAND ...\n"
               "  probe [--library corvex|marlex|sorncard]  open the reader, show its firmware version\n"
               "  beep [VALUE] [--library corvex|marlex|sorncard]\n"
               "  led on|off\n"
               "  m1 scan | m1 read BLOCK --key HEX [--key-b]\n"
               "  m1 write BLOCK HEX --key HEX [--key-b] [--force]\n"
               "  m1 dump FILE --key HEX [--key-b] [--partial] | m1 scan --library sorncard\n"
               "  bits read OFFSET LENGTH --key HEX | bits write OFFSET LENGTH HEX --key HEX [--key-b]\n"
               "  bits show HEX COUNT               card bit ranges and bit text (SORNCard)\n"
               "  keys change SECTOR ...            rewrite a sector trailer (SORNCard)\n"
               "  apdu --psam SLOT HEX | apdu --rf HEX\n"
               "  cpu ...                           CPU card and PSAM steps (cardstation cpu)\n"
               "  printer ...                       printer commands (cardstation printer help)\n"
               "  demo                              a whole issuing run\n"
               "  keyfile write FILE --area N --key HEX | keyfile check FILE [--show-key]\n");
}

struct Command {
  const char* name;
  int (*run)(const cardstation::Words& args);
};

const Command kCommands[] = {
    {"probe", cardstation::RunProbe}, {"beep", cardstation::RunBeep},
    {"led", cardstation::RunLed},     {"m1", cardstation::RunM1},
    {"apdu", cardstation::RunApdu},   {"demo", cardstation::RunDemo},
    {"bits", cardstation::RunBits},   {"keys", cardstation::RunKeys},
    {"keyfile", cardstation::RunKeyFile},
    {"cpu", cardstation::RunCpu},
};

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  while (first < argc && std::string(argv[first]) == "--lib-dir") {
    if (first + 1 >= argc) {
      Usage();
      return cardstation::kExitUsage;
    }
    cardstation::SetLibraryDir(argv[first + 1]);
    first += 2;
  }
  if (first >= argc) {
    Usage();
    return cardstation::kExitUsage;
  }
  const std::string name = argv[first];
  if (name == "printer") return cardstation::RunPrinterCommand(argc - first, argv + first);
  if (name == "help" || name == "--help") {
    Usage();
    return cardstation::kExitOk;
  }
  const cardstation::Words args(argv + first + 1, argv + argc);
  for (const Command& command : kCommands) {
    if (name == command.name) return command.run(args);
  }
  std::fprintf(stderr, "cardstation: unknown command %s\n", name.c_str());
  Usage();
  return cardstation::kExitUsage;
}
