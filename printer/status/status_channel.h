// The status channel: the printer's error state asked directly of its USB device, past
// the spooler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/usbprint.h"

namespace printer {

// The status carried by an answer: 0x15 and a decimal number, or 0x10 and an error text
// (decoded with ReplyErrorCode); any other first byte carries none (0).
std::int32_t DecodeStatusAnswer(const std::vector<std::uint8_t>& answer);

struct StatusReading {
  bool answered = false;   // the request went out and an answer came back
  std::int32_t status = 0;
};

// Finds the queue's device, writes the request and reads one answer, waiting at most the
// platform's read limit. The device is closed again before this returns.
StatusReading ReadPrinterStatus(platform::UsbPrintPlatform& usbPrint, platform::Registry& registry,
                                const std::string& queue);

}  // namespace printer
