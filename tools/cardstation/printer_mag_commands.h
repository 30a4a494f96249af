// `cardstation printer mag ...` and `cardstation printer info`: the magnetic stripe and
// the printer's own information, on KRTPrinter's exports looked up by name.
#pragma once

#include <optional>

namespace cardstation {

// argv[0] is "printer". The exit code when the verb is one of these, else nullopt.
std::optional<int> RunPrinterMagCommand(int argc, char** argv);

// The stripe part of `cardstation demo`: encode three tracks on "Card Printer A", read
// them back and compare. Returns the exit code.
int RunMagDemo();

}  // namespace cardstation
