// A fault injected into the reader's next answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reader/frame.h"

namespace sim::reader {

struct Fault {
  enum class Kind {
    None,
    Late,         // the answer leaves `delay` later
    Drop,         // no answer at all
    Header,       // header bytes wrong, everything else right
    LengthCheck,  // byte 5 not the complement of byte 4
    Checksum,
    Echo,         // another command's code in the echo
    Status,       // this status instead of the real one, no data
    Inserted,     // a card-inserted report goes first
    Removed,      // a card-removed report goes first
    Oversize,     // a length byte past the end of the report
    Flip,         // one byte of the report, at `position`, xored with `mask`
  };
  Kind kind = Kind::None;
  std::chrono::milliseconds delay{0};
  std::uint8_t status = 0;
  std::uint8_t position = 0, mask = 0;  // Flip
  unsigned after = 0;  // answers that leave unharmed before this one applies
};

// Parses the words after "fault" ("after N" and a fault: that fault, N answers on);
// nullopt when they name no fault.
std::optional<Fault> ParseFault(const std::vector<std::string>& words);
std::string Describe(const Fault& fault);

struct Outgoing {
  Report report;
  std::chrono::milliseconds delay{0};
};

// The reports that leave for one answer under `fault`.
std::vector<Outgoing> ApplyFault(const Fault& fault, Report answer);

}  // namespace sim::reader
