// The printer status over the USB status channel, for the queue of the last KRTGetHandle.
#include "KRTPrinter.h"
#include "printer/session/backend.h"
#include "printer/session/session.h"
#include "printer/status/status_channel.h"

extern "C" int STATION_CALL KRTPRNGetPrinterStatus(int* status) {
  if (status == nullptr) return 0;
  *status = 0;
  try {
    const printer::StatusReading reading =
        printer::ReadPrinterStatus(printer::UsbPrint(), printer::Registry(), printer::LastPrinterName());
    if (!reading.answered) return 0;
    *status = reading.status;
    return 1;
  } catch (...) {
    *status = 0;
    return 0;
  }
}
