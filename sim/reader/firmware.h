// The reader's firmware: checks each request frame, runs the command on the device
// models (M1 card, contactless CPU card, PSAM slots) and builds the answer frame. The
// type-A selection commands find the CPU card too when it is alone in the field.
// Not thread-safe: the station serialises access.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cards/iso_card.h"
#include "cards/m1_card.h"
#include "reader/apdu_channel.h"
#include "reader/fault.h"
#include "reader/frame.h"

namespace sim::reader {

constexpr unsigned kPsamSlots = 4;  // numbered 1 to 4
constexpr char kFirmwareVersion[] = "RDR 3.12";

struct Counters {
  unsigned long requests = 0, answers = 0, badFrames = 0, beeps = 0, firmwareBlocks = 0,
                firmwareBytes = 0;
  unsigned ledState = 0;
  unsigned lastBeep = 0;
};

// The account record of the last 0x13, as the reader keeps it.
struct AccountRecord {
  std::uint8_t first = 0;
  Bytes data, tail;
  std::string text18, text12, text7;
};

class Firmware {
 public:
  explicit Firmware(std::uint16_t productId);

  // One output report from the host; the reports to send back (none for a frame
  // whose header is not ours).
  std::vector<Outgoing> Handle(const Report& report);

  void SetFault(const Fault& fault) { fault_ = fault; }
  const Fault& PendingFault() const { return fault_; }

  // Device models, for the control side.
  // The M1 card, on the reader or off it (its memory is kept while it is away).
  cards::M1Card& M1() { return m1_; }
  bool M1Present() const { return m1Present_; }
  // Each returns false when nothing changed (the card was already there, or away).
  bool PresentM1();
  bool RemoveM1();
  bool PresentCpu();
  bool RemoveCpu();
  bool CpuPresent() const { return cpuPresent_; }
  cards::IsoCard& Cpu() { return cpu_; }
  // Slot 1 to kPsamSlots; null when the slot number is out of range or the slot is empty.
  cards::IsoCard* Psam(unsigned slot);
  bool SetPsam(unsigned slot, bool present);
  const Counters& Count() const { return counters_; }
  const std::optional<AccountRecord>& Account() const { return account_; }
  std::uint16_t ProductId() const { return productId_; }

 private:
  struct Command {
    std::uint8_t code;
    std::uint8_t (Firmware::*run)(const Bytes& payload, Bytes& data);
  };
  static const Command kCommands[];

  std::uint8_t ReadStatusRecord(const Bytes& payload, Bytes& data);
  std::uint8_t Beep(const Bytes& payload, Bytes& data);
  std::uint8_t Led(const Bytes& payload, Bytes& data);
  std::uint8_t FirmwareBlock(const Bytes& payload, Bytes& data);
  std::uint8_t M1Request(const Bytes& payload, Bytes& data);
  std::uint8_t M1Anticoll(const Bytes& payload, Bytes& data);
  std::uint8_t M1Select(const Bytes& payload, Bytes& data);
  std::uint8_t M1Search(const Bytes& payload, Bytes& data);
  std::uint8_t M1Reset(const Bytes& payload, Bytes& data);
  std::uint8_t M1LoadKey(const Bytes& payload, Bytes& data);
  std::uint8_t M1AuthLoaded(const Bytes& payload, Bytes& data);
  std::uint8_t M1AuthDirect(const Bytes& payload, Bytes& data);
  std::uint8_t M1Read(const Bytes& payload, Bytes& data);
  std::uint8_t M1Write(const Bytes& payload, Bytes& data);
  std::uint8_t M1InitValue(const Bytes& payload, Bytes& data);
  std::uint8_t M1Increment(const Bytes& payload, Bytes& data);
  std::uint8_t M1Decrement(const Bytes& payload, Bytes& data);
  std::uint8_t M1ReadValue(const Bytes& payload, Bytes& data);
  std::uint8_t M1Halt(const Bytes& payload, Bytes& data);
  std::uint8_t M1WriteTrailer(const Bytes& payload, Bytes& data);
  std::uint8_t M1WriteAccount(const Bytes& payload, Bytes& data);
  std::uint8_t M1ReadSector(const Bytes& payload, Bytes& data);
  std::uint8_t M1WriteSector(const Bytes& payload, Bytes& data);
  std::uint8_t PsamReset(const Bytes& payload, Bytes& data);
  std::uint8_t PsamSelect(const Bytes& payload, Bytes& data);
  std::uint8_t PsamPiece(const Bytes& payload, Bytes& data);
  std::uint8_t PsamContinue(const Bytes& payload, Bytes& data);
  std::uint8_t PsamPowerOff(const Bytes& payload, Bytes& data);
  std::uint8_t CpuActivate(const Bytes& payload, Bytes& data);
  std::uint8_t CpuPiece(const Bytes& payload, Bytes& data);
  std::uint8_t CpuContinue(const Bytes& payload, Bytes& data);
  std::uint8_t RfOff(const Bytes& payload, Bytes& data);

  std::uint8_t Authenticate(std::uint8_t keyType, std::uint8_t sector, const cards::Key& key);
  std::uint8_t ChangeValue(const Bytes& payload, bool increment);
  cards::M1Card* CardInField();
  // The status of an M1 command that finds no M1 card: the CPU card alone in the field
  // answers selection but no MIFARE command.
  std::uint8_t NoM1Card() const;
  std::uint8_t NoM1Authentication() const;
  // Runs `step` on the card that answers type-A selection (the M1 card before the CPU
  // card); kNoCard when neither is in the field.
  template <typename Step>
  std::uint8_t OnTypeACard(Step step);

  std::uint16_t productId_;
  Counters counters_;
  Fault fault_;
  cards::M1Card m1_;
  bool m1Present_ = true;
  std::array<std::array<std::optional<cards::Key>, 16>, 2> loadedKeys_{};  // [type][sector]
  std::optional<AccountRecord> account_;

  cards::IsoCard cpu_;
  bool cpuPresent_ = false;
  bool cpuActive_ = false;
  cards::TypeACard cpuTypeA_{cards::kCpuCardTypeA};
  ApduChannel cpuChannel_;

  struct PsamSlot {
    std::optional<cards::IsoCard> module;
    bool powered = false;
    ApduChannel channel;
  };
  std::array<PsamSlot, kPsamSlots> psam_;
  unsigned selectedSlot_ = 0;  // 0 = none
};

}  // namespace sim::reader
