// The library's one piece of process-wide state: the name of the printer given to the
// last KRTGetHandle that read the driver information. The status channel uses it
// because it takes no handle. Unsynchronised, like the calls that use it.
#pragma once

#include <string>

namespace printer {

const std::string& LastPrinterName();
void SetLastPrinterName(const std::string& name);

}  // namespace printer
