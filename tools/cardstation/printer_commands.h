// `cardstation printer ...`: the printer commands of the tool, on KRTPrinter's exports.
#pragma once

namespace cardstation {

// argv[0] is "printer". Returns the process exit code.
int RunPrinterCommand(int argc, char** argv);

// The printer part of `cardstation demo`. Returns the process exit code.
int RunPrinterDemo();

}  // namespace cardstation
