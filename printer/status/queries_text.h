// The parameter queries of the printer: text answers, counters, checksum and cleaning
// parameters, each one command with the standard send.
#pragma once

#include <cstdint>
#include <string>

#include "printer/status/queries_parse.h"
#include "printer/session/transport.h"

namespace printer {

struct TextAnswer {
  std::int32_t code = code::kOk;
  std::string text;         // the answer up to its first zero byte
  std::uint32_t count = 0;  // the number of bytes the spooler returned
};

// The options text ("\eV\r"); the magnetic encoder check reads it too.
TextAnswer QueryPrinterOptions(PrinterHandle handle);
TextAnswer QueryPrinterSerialNumber(PrinterHandle handle);
TextAnswer QueryPrintHeadSerialNumber(PrinterHandle handle);
// Parameter 1 to 23 asks for that one, 0 or less for all; above 23 gives 10, nothing sent.
TextAnswer QueryOpParam(PrinterHandle handle, std::int32_t parameter);

struct NumberAnswer {
  std::int32_t code = code::kOk;
  std::int32_t value = 0;
};

NumberAnswer QueryPrintCount(PrinterHandle handle);
NumberAnswer QueryChecksum(PrinterHandle handle);

std::int32_t SetCleaningParams(PrinterHandle handle, std::int32_t type, std::int32_t first,
                               std::int32_t second);

struct CleaningAnswer {
  std::int32_t code = code::kOk;
  CleaningParams params;
};

// SeriesA printers report a fixed pass count of 5. An answer that lacks a marker the
// type needs gives 63: the printer gave no usable answer.
CleaningAnswer QueryCleaningParams(PrinterHandle handle, std::int32_t type);

// Copies a text answer into a caller's 1024-byte buffer with its terminating zero; a
// text that would not leave room for the zero is cut to 1023 bytes.
void CopyTextAnswer(const TextAnswer& answer, char* buffer1024);

}  // namespace printer
