// Placeholder until the printer library's commands are wired in.
#include "printer_commands.h"

#include <cstdio>

namespace cardstation {

int RunPrinterCommand(int, char**) {
  std::fprintf(stderr, "cardstation: printer commands are not part of this build\n");
  return 2;
}

int RunPrinterDemo() { return 0; }

}  // namespace cardstation
