// The printer's command language: one command in, one answer text out.
#pragma once

#include <string>
#include <string_view>

#include "printer_state.h"

namespace sim::printer {

struct Answer {
  std::string text;
  bool failed = false;  // the text is one of the printer's error texts
};

// Runs one command as the printer receives it: an escape byte, the command word, its
// arguments and a carriage return; or a print file ("sendfile:NAME" on A printers,
// "PrintFile:NAME" on the others). With `unframedAllowed` (names that reached the port
// widened unit by unit, as the C printers' software passes them) the escape byte and
// the carriage return may be left out.
Answer ExecuteCommand(PrinterState& printer, std::string_view command, bool unframedAllowed);

// One text drawn on the queue's device context. "~C0&B t DATA" is an encoder record
// that the driver passes through: it is encoded onto the card at once. Other texts go
// into the picture at x, y: on the card in the path, or the next one fed. Returns the
// outcome ("OK" or an error text) for the state report.
Answer DrawText(PrinterState& printer, int x, int y, std::string_view text);

// Commands shown in reports: escape as "\e", carriage return as "\r", other control
// bytes and '|', '"', '\' as "\xNN".
std::string Escaped(std::string_view bytes);
// The same between double quotes.
std::string Quoted(std::string_view bytes);

}  // namespace sim::printer
