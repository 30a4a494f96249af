/*
 * Reads a fault from words, writes it back as words and applies it to an answer report. ApplyFault
 * returns the list of reports to send, which may be empty, hold the altered answer, or put a
 * notification ahead of it. The `after` count is parsed and described here, but ApplyFault ignores
 * it; the caller counts down.
 */
#include "reader/fault.h"

#include "util/hex.h"

namespace sim::reader {

std::optional<Fault> ParseFault(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  const std::string& name = words[0];
  if (name == "after" && words.size() >= 3) {
    const auto count = ParseNumber(words[1], 1000);
    // The words behind the count go through this same function, so "after 3 late 50" is parsed as
    // "late 50" and then given after = 3. A fault that already has a nonzero count is refused, and
    // so is "none".
    auto fault = ParseFault(std::vector<std::string>(words.begin() + 2, words.end()));
    if (!count || !fault || fault->kind == Fault::Kind::None || fault->after != 0) {
      return std::nullopt;
    }
    fault->after = static_cast<unsigned>(*count);
    return fault;
  }
  Fault fault;
  if (words.size() == 2 && name == "late") {
    const auto ms = ParseNumber(words[1], 600000);
    if (!ms) return std::nullopt;
    fault.kind = Fault::Kind::Late;
    fault.delay = std::chrono::milliseconds(*ms);
    return fault;
  }
  if (words.size() == 2 && name == "status") {
    const auto value = ParseNumber(words[1], 255);
    // Status 0 means success and would be no fault.
    if (!value || *value == 0) return std::nullopt;
    fault.kind = Fault::Kind::Status;
    fault.status = static_cast<std::uint8_t>(*value);
    return fault;
  }
  if (words.size() == 3 && name == "flip") {
    const auto position = ParseNumber(words[1], kReportSize - 1);
    const auto mask = ParseNumber(words[2], 255);
    // A zero mask would leave the byte as it was.
    if (!position || !mask || *mask == 0) return std::nullopt;
    fault.kind = Fault::Kind::Flip;
    fault.position = static_cast<std::uint8_t>(*position);
    fault.mask = static_cast<std::uint8_t>(*mask);
    return fault;
  }
  // The remaining names take no argument, so "drop 5" is refused.
  if (words.size() != 1) return std::nullopt;
  static const std::pair<const char*, Fault::Kind> kNames[] = {
      {"none", Fault::Kind::None},         {"drop", Fault::Kind::Drop},
      {"header", Fault::Kind::Header},     {"lengthcheck", Fault::Kind::LengthCheck},
      {"checksum", Fault::Kind::Checksum}, {"echo", Fault::Kind::Echo},
      {"inserted", Fault::Kind::Inserted}, {"removed", Fault::Kind::Removed},
      {"oversize", Fault::Kind::Oversize},
  };
  for (const auto& [text, kind] : kNames) {
    if (name == text) {
      fault.kind = kind;
      return fault;
    }
  }
  return std::nullopt;
}

// Uses the word order ParseFault takes, such as "flip 10 255". The count is cleared in a copy
// before the second call, so the recursion ends after one level.
std::string Describe(const Fault& fault) {
  if (fault.after != 0) {
    Fault now = fault;
    now.after = 0;
    return "after " + std::to_string(fault.after) + " " + Describe(now);
  }
  switch (fault.kind) {
    case Fault::Kind::None: return "none";
    case Fault::Kind::Late: return "late " + std::to_string(fault.delay.count());
    case Fault::Kind::Drop: return "drop";
    case Fault::Kind::Header: return "header";
    case Fault::Kind::LengthCheck: return "lengthcheck";
    case Fault::Kind::Checksum: return "checksum";
    case Fault::Kind::Echo: return "echo";
    case Fault::Kind::Status: return "status " + std::to_string(fault.status);
    case Fault::Kind::Inserted: return "inserted";
    case Fault::Kind::Removed: return "removed";
    case Fault::Kind::Oversize: return "oversize";
    case Fault::Kind::Flip:
      return "flip " + std::to_string(fault.position) + " " + std::to_string(fault.mask);
  }
  return "?";
}

// Byte 4 holds the data length, byte 5 its complement, the data starts at byte 6 with the command
// echo, and the checksum follows the data: for length 3 it is byte 9. `answer` must be a
// well-formed report, since its own length is used as an index.
std::vector<Outgoing> ApplyFault(const Fault& fault, Report answer) {
  const std::uint8_t length = answer[4];
  // Corrupts one field and repairs the checksum, so only that field is wrong.
  const auto resum = [&] { answer[6 + length] = Checksum(&answer[6], length); };
  switch (fault.kind) {
    case Fault::Kind::None: break;
    case Fault::Kind::Late: return {{answer, fault.delay}};
    case Fault::Kind::Drop: return {};
    case Fault::Kind::Header: answer[2] ^= 0xFF; break;
    case Fault::Kind::LengthCheck: answer[5] ^= 0x01; break;
    case Fault::Kind::Checksum: answer[6 + length] ^= 0x5A; break;
    case Fault::Kind::Echo:
      // The checksum is redone, so the receiver sees a valid frame that answers a different
      // command.
      answer[6] ^= 0x40;
      resum();
      break;
    case Fault::Kind::Status:
      // Built anew from the real echo, so length and checksum fit the answer without data.
      answer = BuildAnswer(answer[6], fault.status, {});
      break;
    case Fault::Kind::Inserted: return {{BuildNotification(kCardInserted)}, {answer}};
    case Fault::Kind::Removed: return {{BuildNotification(kCardRemoved)}, {answer}};
    case Fault::Kind::Oversize:
      // 0xF0 and 0x0F are complements, so the length check itself still holds and the fault lies
      // in the size of 240.
      answer[4] = 0xF0;
      answer[5] = 0x0F;
      break;
    // The checksum is not repaired, whichever byte is hit.
    case Fault::Kind::Flip: answer[fault.position] ^= fault.mask; break;
  }
  return {{answer}};
}

}  // namespace sim::reader
