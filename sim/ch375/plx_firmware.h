// The simulated CH375 reader's firmware: the driver's command blocks (write a request,
// read its answer, reset, set time-outs) around the reader's command set, run on the
// station's MIFARE Classic card. Answers that carry data end with a CRC-8 check byte
// (generator 0x31, initial 0, final XOR 0xAA) over status and data; requests with
// parameters end with one over the parameters, and the firmware checks it.
// Not thread-safe: the station serialises access.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cards/m1_card.h"
#include "util/hex.h"

namespace sim::ch375 {

std::uint8_t AnswerCrc(const std::uint8_t* bytes, std::size_t count);

struct Ch375Fault {
  enum class Kind {
    None,
    Echo,    // another code in byte 0 of the answer
    Check,   // the check byte inverted (on the next answer that has one)
    Short,   // the answer cut to its first byte
    Silent,  // the read of the answer gets no reply at all
  };
  Kind kind = Kind::None;
  unsigned after = 0;   // answers that leave unharmed first
  bool always = false;  // stays until "fault none"
};

// Parses the words after "ch375 fault"; nullopt when they name no fault.
std::optional<Ch375Fault> ParseCh375Fault(const std::vector<std::string>& words);
std::string Describe(const Ch375Fault& fault);

struct Ch375Counters {
  unsigned long calls = 0, requests = 0, resets = 0, beeps = 0;
  unsigned lastBeep = 0;
  std::uint32_t writeTimeout = 0, readTimeout = 0;
};

class PlxFirmware {
 public:
  // `card` gives the card in the field, or null when none is there.
  explicit PlxFirmware(std::function<cards::M1Card*()> card);

  // One driver call: the block back, or nullopt when the reader stays silent.
  std::optional<Bytes> Call(const Bytes& block);

  void SetFault(const Ch375Fault& fault) { fault_ = fault; }
  const Ch375Fault& PendingFault() const { return fault_; }
  const Ch375Counters& Count() const { return counters_; }
  const Bytes& LastRequest() const { return lastRequest_; }
  const std::string& LcdText() const { return lcd_; }
  const std::array<std::uint8_t, 4>& DeviceNumber() const { return deviceNumber_; }

 private:
  struct Command {
    std::uint8_t code;
    std::size_t length;  // the whole request frame
    Bytes (PlxFirmware::*run)(const Bytes& params);
  };
  static const Command kCommands[];

  Bytes Run(const Bytes& request);
  void ApplyFault(Bytes& answer, bool hasCheck);

  Bytes Request(const Bytes& p);
  Bytes RequestEx(const Bytes& p);
  Bytes AuthKey1(const Bytes& p);
  Bytes AuthKey2(const Bytes& p);
  Bytes Halt(const Bytes& p);
  Bytes Read(const Bytes& p);
  Bytes Write(const Bytes& p);
  Bytes ReadEx(const Bytes& p);
  Bytes WriteEx(const Bytes& p);
  Bytes ChangeSingleKey(const Bytes& p);
  Bytes ChangeSingleKeyEx(const Bytes& p);
  Bytes ChangeAllKey(const Bytes& p);
  Bytes WriteKeyToE2(const Bytes& p);
  Bytes WriteKeyToRam(const Bytes& p);
  Bytes GetCustomizeData1(const Bytes& p);
  Bytes SetCustomizeData1(const Bytes& p);
  Bytes LcdDispFull(const Bytes& p);
  Bytes Beep(const Bytes& p);
  Bytes GetDeviceNumber(const Bytes& p);

  // The selected card whose serial is `serial` (4 bytes at p + at); status on failure.
  std::uint8_t SelectedCard(const Bytes& p, std::size_t at, cards::M1Card*& card);
  // Wakes, selects and authenticates: the common start of the sector commands.
  std::uint8_t OpenSector(const Bytes& p, std::size_t serialAt, std::uint8_t sector,
                          std::uint8_t keyType, const std::uint8_t* key, cards::M1Card*& card);
  std::uint8_t RewriteTrailer(cards::M1Card& card, std::uint8_t sector, const cards::Block& next);

  Bytes Answer(std::uint8_t status, const Bytes& data = {}) const;

  std::function<cards::M1Card*()> card_;
  std::uint8_t code_ = 0;  // command being run
  std::optional<Bytes> pending_;
  bool pendingHasCheck_ = false;
  Ch375Fault fault_;
  Ch375Counters counters_;
  Bytes lastRequest_;
  std::string lcd_;
  std::array<std::uint8_t, 4> deviceNumber_ = {0xC2, 0xA0, 0x51, 0x37};
  std::array<std::uint8_t, 4> customizeData_{};
  std::array<std::array<std::optional<cards::Key>, 16>, 2> storedKeys_{};  // [A/B][sector]
};

}  // namespace sim::ch375
