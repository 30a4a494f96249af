// Printer type detection: the model code in the options reply, else in the device ID.
#pragma once

#include <cstdint>

#include "printer/session/transport.h"

namespace printer {

struct Detection {
  std::int32_t code = code::kOk;  // 0, 60 (no known code) or 61 (a query failed)
  std::int32_t type = 0;
};

Detection DetectPrinterType(PrinterHandle handle);

}  // namespace printer
