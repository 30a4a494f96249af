/*
 * Acts as the reader's command processor. Handle checks a request report, finds the handler for
 * its command byte in kCommands, runs it and passes the answer through the pending fault. Handlers
 * check the payload, fill `data` and return a status. Card sessions, loaded keys, the selected
 * PSAM slot, power flags and piece channels last between commands, so order matters: a PSAM must
 * be reset and selected, and the CPU card activated, before either takes APDU pieces.
 */
#include "reader/firmware.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "reader/psam_form.h"
#include "reader/status_codes.h"

namespace sim::reader {

namespace {

constexpr std::uint16_t kVendorId = 0x1234;
constexpr char kSerialNumber[] = "SN0004711042";  // 12 characters, bytes 18-29

// Little-endian: 10 27 00 00 reads as 10000. The value is built unsigned, so the shift into the
// top bit is well defined. The caller must have checked that four bytes follow `at`.
std::int32_t ReadInt32(const Bytes& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// The reverse of ReadInt32, lowest byte first.
void AppendInt32(Bytes& bytes, std::uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Copies key.size() bytes without a check. Its callers have already required an 8-byte payload and
// read from offset 2.
cards::Key KeyAt(const Bytes& bytes, std::size_t at) {
  cards::Key key{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), key.size(), key.begin());
  return key;
}

// Reads a fixed-width field. The text ends at the first zero byte, or fills the whole width when
// there is none, so no terminator is needed.
std::string TextField(const Bytes& bytes, std::size_t at, std::size_t size) {
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
  return std::string(begin, std::find(begin, begin + static_cast<std::ptrdiff_t>(size), 0));
}

}  // namespace

// The command set: one row per command code.
const Firmware::Command Firmware::kCommands[] = {
    {0x01, &Firmware::ReadStatusRecord}, {0x02, &Firmware::Beep},
    {0x03, &Firmware::M1Request},        {0x04, &Firmware::M1Anticoll},
    {0x05, &Firmware::M1Select},         {0x06, &Firmware::M1Search},
    {0x07, &Firmware::M1Reset},          {0x08, &Firmware::M1LoadKey},
    {0x09, &Firmware::M1AuthLoaded},     {0x0A, &Firmware::M1AuthDirect},
    {0x0B, &Firmware::M1Read},           {0x0C, &Firmware::M1Write},
    {0x0D, &Firmware::M1InitValue},      {0x0E, &Firmware::M1Increment},
    {0x0F, &Firmware::M1Decrement},      {0x10, &Firmware::M1ReadValue},
    {0x11, &Firmware::M1Halt},           {0x12, &Firmware::M1WriteTrailer},
    {0x13, &Firmware::M1WriteAccount},   {0x14, &Firmware::M1ReadSector},
    {0x15, &Firmware::M1WriteSector},    {0x22, &Firmware::Led},
    {0x2F, &Firmware::PsamReset},        {0x30, &Firmware::PsamSelect},
    {0x31, &Firmware::PsamPiece},        {0x32, &Firmware::PsamContinue},
    {0x33, &Firmware::CpuActivate},      {0x34, &Firmware::CpuPiece},
    {0x35, &Firmware::CpuContinue},      {0x36, &Firmware::PsamPowerOff},
    {0x37, &Firmware::RfOff},            {0xB5, &Firmware::FirmwareBlock},
};

// Starts with the CPU card in the field and a PSAM in slot 1, which is index 0.
Firmware::Firmware(std::uint16_t productId)
    : productId_(productId), cpu_(cards::MakeDefaultCpuCard()) {
  cpuPresent_ = true;
  psam_[0].module = cards::MakeDefaultPsam();
}

// A report with a wrong header gets no answer. Other bad frames, unknown codes and failed commands
// are all answered with an error status, so the host does not wait in vain.
std::vector<Outgoing> Firmware::Handle(const Report& report) {
  ++counters_.requests;
  const ParseResult parsed = ParseRequest(report);
  Report answer{};
  // Returns ahead of the fault step, so a silent request neither uses up the pending fault nor
  // shortens its count.
  if (parsed.error == ParseError::Header) {
    ++counters_.badFrames;  // not a frame of ours: the reader stays silent
    return {};
  }
  if (parsed.error != ParseError::None) {
    ++counters_.badFrames;
    // The request did not parse, so the echoed command code comes straight from byte 6 of the
    // report.
    answer = BuildAnswer(report[6], status::kBadFrame, {});
  } else {
    const Request& request = parsed.request;
    const auto* row = std::find_if(std::begin(kCommands), std::end(kCommands),
                                   [&](const Command& c) { return c.code == request.command; });
    // Stands unless a row matches, so a code missing from the table is answered as unknown.
    std::uint8_t result = status::kUnknownCommand;
    Bytes data;
    if (row != std::end(kCommands)) {
      // An exception from a handler or a card becomes a status here; otherwise it would leave
      // Handle and the request would go unanswered.
      try {
        result = (this->*(row->run))(request.payload, data);
      } catch (const std::exception&) {
        result = status::kBadParameter;
      }
    }
    // A handler may fail after filling part of `data`, as M1ReadSector does when its second block
    // cannot be read. Error answers carry no data.
    if (result != status::kOk) data.clear();
    answer = BuildAnswer(request.command, result, data);
  }
  Fault fault;
  // With after = 2 two answers leave unharmed and the third is hit. Error answers count as well.
  if (fault_.after > 0) {
    --fault_.after;  // this answer leaves unharmed; the fault waits for a later one
  } else {
    // The exchange puts an empty fault back, so each injected fault strikes once.
    fault = std::exchange(fault_, Fault{});
  }
  auto out = ApplyFault(fault, answer);
  // Counts reports, not commands: a dropped answer adds 0 and one with a card notification ahead
  // of it adds 2.
  counters_.answers += out.size();
  return out;
}

// Returns false when the card is already there, and then leaves its session untouched. The same
// m1_ object serves across removal and return.
bool Firmware::PresentM1() {
  if (m1Present_) return false;
  m1Present_ = true;
  m1_.FieldReset();
  return true;
}

bool Firmware::RemoveM1() {
  if (!m1Present_) return false;
  m1Present_ = false;
  m1_.FieldReset();
  return true;
}

// Does not activate the card. RemoveCpu cleared the active flag, so the host has to send
// CpuActivate again.
bool Firmware::PresentCpu() {
  if (cpuPresent_) return false;
  cpuPresent_ = true;
  return true;
}

bool Firmware::RemoveCpu() {
  if (!cpuPresent_) return false;
  cpuPresent_ = false;
  cpuActive_ = false;
  // Drops a half-gathered command and unfetched answer pieces, which would otherwise meet the card
  // when it comes back.
  cpuChannel_.Reset();
  return true;
}

// Slots count from 1 while the array counts from 0. The range is tested before the array is
// touched; an empty slot gives nullptr too.
cards::IsoCard* Firmware::Psam(unsigned slot) {
  if (slot < 1 || slot > kPsamSlots || !psam_[slot - 1].module) return nullptr;
  return &*psam_[slot - 1].module;
}

// Asking for a module in a filled slot keeps the one that is there. Power and channel are dropped
// in either case, so the host must reset the slot before using it again. The selection stays,
// which is why PsamPiece looks for the module anew.
bool Firmware::SetPsam(unsigned slot, bool present) {
  if (slot < 1 || slot > kPsamSlots) return false;
  PsamSlot& s = psam_[slot - 1];
  if (present) {
    if (!s.module) s.module = cards::MakeDefaultPsam();
  } else {
    s.module.reset();
  }
  s.powered = false;
  s.channel.Reset();
  return true;
}

// The M1 handlers that need a card get it from here and turn nullptr into kNoCard.
cards::M1Card* Firmware::CardInField() { return m1Present_ ? &m1_ : nullptr; }

// ---- reader itself ----

// Status record: vendor and product id (LE), hardware revision, PSAM slot count, card
// presence bits, PSAM presence bits, version text from byte 8, serial number at 18-29.
std::uint8_t Firmware::ReadStatusRecord(const Bytes& payload, Bytes& data) {
  if (!payload.empty()) return status::kBadParameter;
  // Zero filling pads the version text and leaves unset bits at 0.
  data.assign(30, 0);
  data[0] = kVendorId & 0xFF;
  data[1] = kVendorId >> 8;
  data[2] = static_cast<std::uint8_t>(productId_);
  data[3] = static_cast<std::uint8_t>(productId_ >> 8);
  data[4] = 0x02;
  data[5] = kPsamSlots;
  // Bit 0 is the M1 card and bit 1 the CPU card, so both present gives 3.
  data[6] = static_cast<std::uint8_t>((m1Present_ ? 1 : 0) | (cpuPresent_ ? 2 : 0));
  for (unsigned i = 0; i < kPsamSlots; ++i) {
    // Slot i + 1 sets bit i; the shift binds tighter than the or.
    if (psam_[i].module) data[7] = static_cast<std::uint8_t>(data[7] | 1u << i);
  }
  // sizeof counts the terminator, so at most nine characters fill bytes 8 to 16 and byte 17 stays
  // zero.
  static_assert(sizeof(kFirmwareVersion) <= 10, "version text must end before byte 18");
  std::memcpy(&data[8], kFirmwareVersion, sizeof(kFirmwareVersion) - 1);
  std::memcpy(&data[18], kSerialNumber, 12);
  return status::kOk;
}

// The two bytes form a little-endian number, kept as received: 2C 01 is stored as 300.
std::uint8_t Firmware::Beep(const Bytes& payload, Bytes&) {
  if (payload.size() != 2) return status::kBadParameter;
  ++counters_.beeps;
  counters_.lastBeep = static_cast<unsigned>(payload[0] | payload[1] << 8);
  return status::kOk;
}

std::uint8_t Firmware::Led(const Bytes& payload, Bytes&) {
  if (payload.size() != 2) return status::kBadParameter;
  counters_.ledState = static_cast<unsigned>(payload[0] | payload[1] << 8);
  return status::kOk;
}

// Block of a firmware image: a byte of the updater's own, a 16-bit length, the data.
std::uint8_t Firmware::FirmwareBlock(const Bytes& payload, Bytes&) {
  // The length bytes may be read once three bytes are known to be there.
  if (payload.size() < 3) return status::kBadParameter;
  const std::size_t length = static_cast<std::size_t>(payload[1] | payload[2] << 8);
  // The stated length must match exactly: 16 data bytes need a payload of 19. The data is counted
  // and not kept.
  if (payload.size() != length + 3) return status::kBadParameter;
  ++counters_.firmwareBlocks;
  counters_.firmwareBytes += length;
  return status::kOk;
}

// ---- M1 card ----

std::uint8_t Firmware::M1Request(const Bytes& payload, Bytes& data) {
  // The payload is checked before the card, here and in the M1 handlers below, so a malformed
  // command gives kBadParameter even with an empty field.
  if (payload.size() != 1) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  return card->Request(payload[0] != 0, data);  // mode 0: idle cards, otherwise all
}

std::uint8_t Firmware::M1Anticoll(const Bytes& payload, Bytes& data) {
  // One byte is required, but its value is not used.
  if (payload.size() != 1) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  return card->Anticollision(data);
}

std::uint8_t Firmware::M1Select(const Bytes& payload, Bytes& data) {
  if (payload.size() != 4) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  // The serial number travels as four little-endian bytes, as M1Search returns it.
  return card->Select(static_cast<std::uint32_t>(ReadInt32(payload, 0)), data);
}

// Request, anticollision and select in one: the serial number back.
std::uint8_t Firmware::M1Search(const Bytes& payload, Bytes& data) {
  if (payload.size() != 1) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  Bytes scratch;
  // A nonzero status is a failure, so each step ends the search with its own status and the next
  // one is not tried.
  if (const auto s = card->Request(payload[0] != 0, scratch)) return s;
  if (const auto s = card->Anticollision(scratch)) return s;
  if (const auto s = card->Select(card->Serial(), scratch)) return s;
  data.clear();
  AppendInt32(data, card->Serial());
  return status::kOk;
}

// Field off and on again: every card in the field starts over.
std::uint8_t Firmware::M1Reset(const Bytes& payload, Bytes&) {
  if (payload.size() != 1) return status::kBadParameter;
  // Needs no card in the field. The CPU card loses its activation as well and must be activated
  // again.
  m1_.FieldReset();
  cpuActive_ = false;
  cpuChannel_.Reset();
  return status::kOk;
}

// Payload: key type, sector, key. The key stays in the reader under its type and sector, so it can
// be loaded without a card and replaces an earlier one.
std::uint8_t Firmware::M1LoadKey(const Bytes& payload, Bytes&) {
  if (payload.size() != 8 || payload[0] > 1 || payload[1] >= 16) return status::kBadParameter;
  loadedKeys_[payload[0]][payload[1]] = KeyAt(payload, 2);
  return status::kOk;
}

std::uint8_t Firmware::Authenticate(std::uint8_t keyType, std::uint8_t sector,
                                    const cards::Key& key) {
  // M1AuthDirect passes its bytes on unchecked, so the range test has to be here; it also keeps
  // the cast to KeyType within 0 and 1.
  if (keyType > 1 || sector >= 16) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  return card->Authenticate(static_cast<cards::KeyType>(keyType), sector, key);
}

std::uint8_t Firmware::M1AuthLoaded(const Bytes& payload, Bytes&) {
  // Both bytes index loadedKeys_ on the next line, so they are checked here and not left to
  // Authenticate.
  if (payload.size() != 2 || payload[0] > 1 || payload[1] >= 16) return status::kBadParameter;
  const auto& key = loadedKeys_[payload[0]][payload[1]];
  // Comes before the card test in Authenticate: with no key and no card the answer is
  // kNoKeyLoaded.
  if (!key) return status::kNoKeyLoaded;
  return Authenticate(payload[0], payload[1], *key);
}

std::uint8_t Firmware::M1AuthDirect(const Bytes& payload, Bytes&) {
  if (payload.size() != 8) return status::kBadParameter;
  return Authenticate(payload[0], payload[1], KeyAt(payload, 2));
}

std::uint8_t Firmware::M1Read(const Bytes& payload, Bytes& data) {
  if (payload.size() != 1) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  cards::Block block{};
  // Reads into a local block, so `data` is not touched when the card refuses.
  if (const auto s = card->ReadBlock(payload[0], block)) return s;
  data.assign(block.begin(), block.end());
  return status::kOk;
}

std::uint8_t Firmware::M1Write(const Bytes& payload, Bytes&) {
  // One byte of block number and the 16 bytes of the block.
  if (payload.size() != 17) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  cards::Block block{};
  std::copy(payload.begin() + 1, payload.end(), block.begin());
  return card->WriteBlock(payload[0], block);
}

std::uint8_t Firmware::M1InitValue(const Bytes& payload, Bytes&) {
  if (payload.size() != 5) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  // Payload: block number, then the signed value in four little-endian bytes.
  return card->InitValue(payload[0], ReadInt32(payload, 1));
}

// Shared by M1Increment and M1Decrement, which differ in the flag alone. The amount is read as a
// signed number and handed to the card as it is.
std::uint8_t Firmware::ChangeValue(const Bytes& payload, bool increment) {
  if (payload.size() != 5) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  return card->ChangeValue(payload[0], ReadInt32(payload, 1), increment);
}

std::uint8_t Firmware::M1Increment(const Bytes& payload, Bytes&) {
  return ChangeValue(payload, true);
}

std::uint8_t Firmware::M1Decrement(const Bytes& payload, Bytes&) {
  return ChangeValue(payload, false);
}

std::uint8_t Firmware::M1ReadValue(const Bytes& payload, Bytes& data) {
  if (payload.size() != 1) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  std::int32_t value = 0;
  if (const auto s = card->ReadValue(payload[0], value)) return s;
  data.clear();
  // The cast keeps the bits, so a negative value survives the trip: -2 goes out as FE FF FF FF.
  AppendInt32(data, static_cast<std::uint32_t>(value));
  return status::kOk;
}

std::uint8_t Firmware::M1Halt(const Bytes& payload, Bytes&) {
  if (!payload.empty()) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  return card->Halt();
}

// Sector, key A, the four bytes between the keys, one further byte (not part of the
// trailer; ignored), key B.
std::uint8_t Firmware::M1WriteTrailer(const Bytes& payload, Bytes&) {
  if (payload.size() != 18 || payload[0] >= 16) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  cards::Block trailer{};
  // Payload bytes 1 to 10 (key A and the four bytes) become trailer bytes 0 to 9. Byte 11 is
  // skipped, and bytes 12 to 17 (key B) become 10 to 15.
  std::copy(payload.begin() + 1, payload.begin() + 11, trailer.begin());
  std::copy(payload.begin() + 12, payload.end(), trailer.begin() + 10);
  // The trailer is the fourth block of its sector: sector 2 writes block 11.
  return card->WriteBlock(payload[0] * 4u + 3u, trailer);
}

// First byte, L, L bytes, texts of 18, 12 and 7 bytes, n (16-bit LE), n bytes. The
// reader keeps the last record; it goes to no card.
std::uint8_t Firmware::M1WriteAccount(const Bytes& payload, Bytes&) {
  // 41 is the fixed part: first byte, L, texts of 18 + 12 + 7, and two bytes for n. The size is
  // checked in three steps, because L and then n must be readable before the next check can use
  // them.
  if (payload.size() < 41) return status::kBadParameter;
  const std::size_t l = payload[1];
  if (payload.size() < 41 + l) return status::kBadParameter;
  // With L = 5 the texts start at 7, 25 and 37, n lies in bytes 44 and 45, and the tail starts at
  // 46.
  const std::size_t n = static_cast<std::size_t>(payload[39 + l] | payload[40 + l] << 8);
  if (payload.size() != 41 + l + n) return status::kBadParameter;
  AccountRecord record;
  record.first = payload[0];
  record.data.assign(payload.begin() + 2, payload.begin() + 2 + static_cast<std::ptrdiff_t>(l));
  record.text18 = TextField(payload, 2 + l, 18);
  record.text12 = TextField(payload, 20 + l, 12);
  record.text7 = TextField(payload, 32 + l, 7);
  record.tail.assign(payload.begin() + 41 + static_cast<std::ptrdiff_t>(l), payload.end());
  // Stored once everything has been checked, so a refused record leaves the previous one in place.
  account_ = std::move(record);
  return status::kOk;
}

// The three data blocks of a sector; every one must be readable.
std::uint8_t Firmware::M1ReadSector(const Bytes& payload, Bytes& data) {
  if (payload.size() != 1 || payload[0] >= 16) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  data.clear();
  for (unsigned i = 0; i < 3; ++i) {
    cards::Block block{};
    // Sector 2 reads blocks 8, 9 and 10; block 11, the trailer, is left out. A failure midway
    // leaves earlier blocks in `data`, which Handle clears.
    if (const auto s = card->ReadBlock(payload[0] * 4u + i, block)) return s;
    data.insert(data.end(), block.begin(), block.end());
  }
  return status::kOk;
}

// All three blocks or none. In sector 0 the manufacturer block is skipped when the data
// for it is unchanged, and refused otherwise.
std::uint8_t Firmware::M1WriteSector(const Bytes& payload, Bytes&) {
  if (payload.size() != 49 || payload[0] >= 16) return status::kBadParameter;
  cards::M1Card* card = CardInField();
  if (!card) return status::kNoCard;
  const unsigned first = payload[0] * 4u;
  // Writes go to a copy that replaces the card after the third block succeeds. Returning early
  // drops the copy, and the real card keeps its old content.
  cards::M1Card trial = *card;
  for (unsigned i = 0; i < 3; ++i) {
    cards::Block block{};
    std::copy_n(payload.begin() + 1 + 16 * i, 16, block.begin());
    // first + i is 0 just for the first block of sector 0. It is compared with the real card's
    // memory, and a match skips the write.
    if (first + i == 0 && block == card->Memory()[0]) continue;
    if (const auto s = trial.WriteBlock(first + i, block)) return s;
  }
  *card = std::move(trial);
  return status::kOk;
}

// ---- PSAM slots ----

std::uint8_t Firmware::PsamReset(const Bytes& payload, Bytes& data) {
  // Payload is the slot number, counted from 1. Resetting a slot does not select it; PsamSelect
  // does that.
  if (payload.size() != 1 || payload[0] < 1 || payload[0] > kPsamSlots) {
    return status::kBadParameter;
  }
  PsamSlot& slot = psam_[payload[0] - 1u];
  if (!slot.module) return status::kNoModule;
  slot.module->Reset();
  // Pieces from before the reset must not join a command sent after it.
  slot.channel.Reset();
  slot.powered = true;
  data = slot.module->AnswerToReset();
  return status::kOk;
}

// Does not ask for power; PsamPiece checks that. The number is kept counting from 1, so 0 can mean
// that no slot is selected.
std::uint8_t Firmware::PsamSelect(const Bytes& payload, Bytes&) {
  if (payload.size() != 1 || payload[0] < 1 || payload[0] > kPsamSlots) {
    return status::kBadParameter;
  }
  if (!psam_[payload[0] - 1u].module) return status::kNoModule;
  selectedSlot_ = payload[0];
  return status::kOk;
}

std::uint8_t Firmware::PsamPiece(const Bytes& payload, Bytes& data) {
  // The test for 0 comes first, since selectedSlot_ - 1 would otherwise index outside the array.
  // The module is checked again because it may have been taken out after the selection.
  if (selectedSlot_ == 0 || !psam_[selectedSlot_ - 1].module) return status::kNoModule;
  PsamSlot& slot = psam_[selectedSlot_ - 1];
  if (!slot.powered) return status::kNotActivated;
  // The channel calls the lambda once a command is complete. PlainPsamApdu is applied to the
  // gathered APDU, not to single pieces.
  return slot.channel.TakePiece(
      payload, [&](const Bytes& apdu) { return slot.module->Process(PlainPsamApdu(apdu)); },
      data);
}

// Needs no power check: switching off or changing the module empties the channel, so the answer is
// then kNoPendingAnswer.
std::uint8_t Firmware::PsamContinue(const Bytes& payload, Bytes& data) {
  if (!payload.empty()) return status::kBadParameter;
  if (selectedSlot_ == 0 || !psam_[selectedSlot_ - 1].module) return status::kNoModule;
  return psam_[selectedSlot_ - 1].channel.Continue(data);
}

std::uint8_t Firmware::PsamPowerOff(const Bytes& payload, Bytes&) {
  if (payload.size() != 1 || payload[0] < 1 || payload[0] > kPsamSlots) {
    return status::kBadParameter;
  }
  // An empty slot is accepted too; there is then simply nothing to lose.
  PsamSlot& slot = psam_[payload[0] - 1u];
  slot.powered = false;
  slot.channel.Reset();
  return status::kOk;
}

// ---- contactless CPU card ----

std::uint8_t Firmware::CpuActivate(const Bytes& payload, Bytes& data) {
  if (!payload.empty()) return status::kBadParameter;
  if (!cpuPresent_) return status::kNoCpuCard;
  cpu_.Reset();
  cpuChannel_.Reset();
  cpuActive_ = true;
  data = cpu_.AnswerToReset();
  return status::kOk;
}

std::uint8_t Firmware::CpuPiece(const Bytes& payload, Bytes& data) {
  // Absence is reported ahead of missing activation, so the host can tell whether CpuActivate
  // would help.
  if (!cpuPresent_) return status::kNoCpuCard;
  if (!cpuActive_) return status::kNotActivated;
  return cpuChannel_.TakePiece(
      payload, [&](const Bytes& apdu) { return cpu_.Process(apdu); }, data);
}

// The active flag is not tested: each place that clears it also resets the channel, so nothing can
// be pending then.
std::uint8_t Firmware::CpuContinue(const Bytes& payload, Bytes& data) {
  if (!payload.empty()) return status::kBadParameter;
  if (!cpuPresent_) return status::kNoCpuCard;
  return cpuChannel_.Continue(data);
}

// Ends the sessions of both cards, which share the field. The presence flags stay, so the cards
// can be addressed again without being presented anew.
std::uint8_t Firmware::RfOff(const Bytes& payload, Bytes&) {
  if (!payload.empty()) return status::kBadParameter;
  cpuActive_ = false;
  cpuChannel_.Reset();
  m1_.FieldReset();
  return status::kOk;
}

}  // namespace sim::reader
