/*
 * Takes driver blocks, runs the request carried by a write against the card in the field, and
 * holds the answer until a read fetches it. Call cuts out the request; Run checks its code, length
 * and check byte, then goes through kCommands to a handler, which sees only the parameters and
 * builds its reply with Answer. ApplyFault may spoil that reply before it is stored in pending_.
 * Selection and authentication are left to the card object, while loaded keys, display text and
 * counters are kept here and outlast a device reset.
 */
#include "ch375/plx_firmware.h"

#include <algorithm>

#include "ch375/plx_codes.h"
#include "reader/status_codes.h"

namespace sim::ch375 {
namespace {

namespace cs = sim::reader::status;
namespace ps = plxstatus;

constexpr std::uint32_t kReadAnswer = 6, kWriteRequest = 7, kResetDevice = 12,
                        kSetTimeouts = 15;
// A block starts with two 4-byte words, the driver command and a length, and the payload follows.
// The longest frames fit the 64-byte limit: a WriteEx request takes 63 bytes and a ReadEx answer
// 56.
constexpr std::size_t kHeader = 8, kDataMax = 64;

// Reads a little-endian word, so 11 22 33 44 becomes 0x44332211, the same byte order as a card
// serial. Bytes past the end count as zero.
std::uint32_t Word(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i) {
    v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  }
  return v;
}

// Unlike Word, this has no bounds check: b must already hold four bytes from `at`.
void PutWord(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The card model's status in the reader's own numbering.
std::uint8_t FromCard(std::uint8_t status) {
  switch (status) {
    case cs::kOk: return ps::kOk;
    case cs::kNoCard: return ps::kNoCard;
    case cs::kAuthRefused: return ps::kAuthRefused;
    case cs::kNotAuthenticated: return ps::kNotAuthenticated;
    case cs::kAccessRefused: return ps::kAccessRefused;
    // Any card status without a counterpart here is reported as a bad parameter, so a new card
    // status needs its own case to be told apart.
    default: return ps::kBadParameter;
  }
}

cards::KeyType TypeOf(std::uint8_t keyType) {
  return keyType == kKeyTypeB ? cards::KeyType::B : cards::KeyType::A;
}

// Needs a full key's bytes from `at`; the exact frame lengths in kCommands guarantee them for the
// handlers.
cards::Key KeyAt(const Bytes& p, std::size_t at) {
  cards::Key key{};
  std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(at), key.size(), key.begin());
  return key;
}

}  // namespace

// Bit by bit, independently of the host's table-driven form.
std::uint8_t AnswerCrc(const std::uint8_t* bytes, std::size_t count) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      // The generator is XORed in whenever the bit shifted out was set. For the single byte 0x01,
      // seven shifts give 0x80, the eighth gives 0x31, and the final XOR makes 0x9B. With no bytes
      // at all the result is 0xAA.
      crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x31 : crc << 1);
    }
  }
  return static_cast<std::uint8_t>(crc ^ 0xAA);
}

std::optional<Ch375Fault> ParseCh375Fault(const std::vector<std::string>& words) {
  Ch375Fault fault;
  std::size_t next = 0;
  // "none" is accepted only as the sole word, so "after 3 none" is refused further down.
  if (words.size() == 1 && words[0] == "none") return fault;
  if (words.size() >= 2 && words[0] == "after") {
    const auto n = ParseNumber(words[1], 1000000);
    if (!n) return std::nullopt;
    fault.after = static_cast<unsigned>(*n);
    next = 2;
  }
  // Catches both an empty list and "after N" with no kind behind it.
  if (next >= words.size()) return std::nullopt;
  const std::string& kind = words[next];
  if (kind == "echo") fault.kind = Ch375Fault::Kind::Echo;
  else if (kind == "check") fault.kind = Ch375Fault::Kind::Check;
  else if (kind == "short") fault.kind = Ch375Fault::Kind::Short;
  else if (kind == "silent") fault.kind = Ch375Fault::Kind::Silent;
  else return std::nullopt;
  if (next + 1 < words.size()) {
    // Only one more word may follow the kind, and it must be "always"; anything else refuses the
    // whole fault.
    if (next + 2 != words.size() || words[next + 1] != "always") return std::nullopt;
    fault.always = true;
  }
  return fault;
}

std::string Describe(const Ch375Fault& fault) {
  // Indexed by the value of Kind, so the order must follow the enum. The text built below has the
  // same word order that ParseCh375Fault accepts.
  static const char* const kNames[] = {"none", "echo", "check", "short", "silent"};
  std::string text = kNames[static_cast<int>(fault.kind)];
  if (fault.kind == Ch375Fault::Kind::None) return text;
  if (fault.after > 0) text = "after " + std::to_string(fault.after) + " " + text;
  if (fault.always) text += " always";
  return text;
}

// Lengths count the code and, for frames longer than one byte, the check byte. AuthKey1's 14 is 1
// code, 4 serial, 1 sector, 1 key type, 6 key and 1 check. Handlers index their parameters without
// bounds checks, so a length and its handler's offsets must change together.
const PlxFirmware::Command PlxFirmware::kCommands[] = {
    {command::kRequest, 1, &PlxFirmware::Request},
    {command::kRequestEx, 6, &PlxFirmware::RequestEx},
    {command::kAuthKey1, 14, &PlxFirmware::AuthKey1},
    {command::kAuthKey2, 8, &PlxFirmware::AuthKey2},
    {command::kHalt, 1, &PlxFirmware::Halt},
    {command::kRead, 3, &PlxFirmware::Read},
    {command::kWrite, 19, &PlxFirmware::Write},
    {command::kReadEx, 15, &PlxFirmware::ReadEx},
    {command::kWriteEx, 63, &PlxFirmware::WriteEx},
    {command::kChangeSingleKey, 21, &PlxFirmware::ChangeSingleKey},
    {command::kChangeSingleKeyEx, 32, &PlxFirmware::ChangeSingleKeyEx},
    {command::kChangeAllKey, 10, &PlxFirmware::ChangeAllKey},
    {command::kWriteKeyToE2, 10, &PlxFirmware::WriteKeyToE2},
    {command::kWriteKeyToRam, 52, &PlxFirmware::WriteKeyToRam},
    {command::kGetCustomizeData1, 1, &PlxFirmware::GetCustomizeData1},
    {command::kSetCustomizeData1, 6, &PlxFirmware::SetCustomizeData1},
    {command::kLcdDispFull, 32, &PlxFirmware::LcdDispFull},
    {command::kBeep, 4, &PlxFirmware::Beep},
    {command::kGetDeviceNumber, 1, &PlxFirmware::GetDeviceNumber},
};

// The callback is asked again by each command that needs the card, so a card changed between
// requests is noticed.
PlxFirmware::PlxFirmware(std::function<cards::M1Card*()> card) : card_(std::move(card)) {}

std::optional<Bytes> PlxFirmware::Call(const Bytes& block) {
  ++counters_.calls;
  if (block.size() < kHeader) return block;  // no command block: handed back as it came
  switch (Word(block, 0)) {
    case kWriteRequest: {
      // The declared length is cut to the limit and to the bytes that really came, so a false
      // length cannot reach past the block.
      const std::size_t length = std::min<std::size_t>({Word(block, 4), kDataMax,
                                                        block.size() - kHeader});
      const Bytes request(block.begin() + kHeader,
                          block.begin() + static_cast<std::ptrdiff_t>(kHeader + length));
      // A new write discards an answer that was never read, even when the write itself carries no
      // request.
      pending_.reset();
      if (!request.empty()) {
        ++counters_.requests;
        lastRequest_ = request;
        Bytes answer = Run(request);
        // These faults are applied and counted when the request runs, not when its answer is read.
        // Run has to come first because it sets pendingHasCheck_.
        ApplyFault(answer, pendingHasCheck_);
        pending_ = std::move(answer);
      }
      return block;
    }
    case kReadAnswer: {
      // Silence counts only reads that have an answer waiting. With "after 2 silent", two such
      // reads are served and the third gets nothing and loses its answer.
      if (fault_.kind == Ch375Fault::Kind::Silent && pending_) {
        if (fault_.after > 0) {
          --fault_.after;
        } else {
          if (!fault_.always) fault_ = {};
          pending_.reset();
          return std::nullopt;
        }
      }
      Bytes back(kHeader + kDataMax, 0);
      PutWord(back, 0, kReadAnswer);
      // With nothing pending, the reply is the bare 8-byte header with length 0. An answer is
      // handed out once; a second read finds none.
      const Bytes answer = pending_.value_or(Bytes{});
      pending_.reset();
      PutWord(back, 4, static_cast<std::uint32_t>(answer.size()));
      std::copy(answer.begin(), answer.end(), back.begin() + kHeader);
      back.resize(kHeader + answer.size());
      return back;
    }
    case kResetDevice:
      ++counters_.resets;
      // Only the waiting answer is dropped; stored keys, a pending fault and the card's state stay
      // as they were.
      pending_.reset();
      return block;
    case kSetTimeouts:
      // A block too short for both words is still echoed, but leaves the recorded time-outs
      // unchanged.
      if (block.size() >= kHeader + 8) {
        counters_.writeTimeout = Word(block, kHeader);
        counters_.readTimeout = Word(block, kHeader + 4);
      }
      return block;
    default:
      return block;
  }
}

void PlxFirmware::ApplyFault(Bytes& answer, bool hasCheck) {
  using Kind = Ch375Fault::Kind;
  if (fault_.kind == Kind::None || fault_.kind == Kind::Silent) return;
  // Returning before the countdown means that answers without a check byte do not use up `after`.
  if (fault_.kind == Kind::Check && !hasCheck) return;  // waits for an answer with one
  if (fault_.after > 0) {
    --fault_.after;
    return;
  }
  switch (fault_.kind) {
    case Kind::Echo: answer[0] ^= 0x01; break;
    case Kind::Check: answer.back() ^= 0xFF; break;
    case Kind::Short: answer.resize(1); break;
    default: break;
  }
  // A one-shot fault clears itself. A lasting one stays with `after` at zero, so it strikes every
  // later answer it applies to.
  if (!fault_.always) fault_ = {};
}

Bytes PlxFirmware::Answer(std::uint8_t status, const Bytes& data) const {
  // A failure drops whatever data it is given, which lets Read pass its block without looking at
  // the status. Success without data is also two bytes, with no check byte.
  if (status != ps::kOk || data.empty()) return Bytes{code_, status};
  // Built at its full size (GCC 12 warns falsely on a growing insert here).
  Bytes answer(data.size() + 3, 0);
  answer[0] = code_;
  answer[1] = status;
  std::copy(data.begin(), data.end(), answer.begin() + 2);
  // The check byte covers status and data but not the code. Four data bytes make a 7-byte answer,
  // with the check over bytes 1 to 5.
  answer.back() = AnswerCrc(answer.data() + 1, answer.size() - 2);
  return answer;
}

Bytes PlxFirmware::Run(const Bytes& request) {
  // Set before any check, so that a refusal also carries the request's code. Call never passes an
  // empty request, which makes request[0] valid.
  code_ = request[0];
  // Cleared first because the early refusals below carry no check byte and must not inherit the
  // previous answer's flag.
  pendingHasCheck_ = false;
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const Command& c) { return c.code == code_; });
  if (found == std::end(kCommands) || request.size() != found->length) {
    return Answer(ps::kBadRequest);
  }
  Bytes params;
  // One-byte requests have no check byte. For a beep frame 0F lo hi crc, params becomes lo hi and
  // the check is computed over those two.
  if (request.size() > 1) {
    params.assign(request.begin() + 1, request.end() - 1);
    if (AnswerCrc(params.data(), params.size()) != request.back()) {
      return Answer(ps::kBadRequestCheck);
    }
  }
  Bytes answer = (this->*(found->run))(params);
  pendingHasCheck_ = answer.size() > 2;
  return answer;
}

std::uint8_t PlxFirmware::SelectedCard(const Bytes& p, std::size_t at, cards::M1Card*& card) {
  card = card_();
  if (card == nullptr) return ps::kNoCard;
  // Nothing is woken here: the host must have selected the card by an earlier command. An
  // unselected card and a differing serial give the same status.
  if (!card->IsSelected()) return ps::kWrongCard;
  const std::uint32_t serial = Word(p, at);
  return serial == card->Serial() ? ps::kOk : ps::kWrongCard;
}

std::uint8_t PlxFirmware::OpenSector(const Bytes& p, std::size_t serialAt, std::uint8_t sector,
                                     std::uint8_t keyType, const std::uint8_t* key,
                                     cards::M1Card*& card) {
  card = card_();
  if (card == nullptr) return ps::kNoCard;
  Bytes ignored;
  // Wake-all brings in a halted card too, so sector commands need no earlier request from the
  // host. The result is not looked at, since a card that did not wake fails the select below.
  card->Request(true, ignored);
  if (card->Select(Word(p, serialAt), ignored) != cs::kOk) return ps::kWrongCard;
  // Checked before authentication; callers then use the same sector number to compute blocks, with
  // 63 as the highest.
  if (sector >= 16) return ps::kBadParameter;
  cards::Key k{};
  std::copy_n(key, k.size(), k.begin());
  return FromCard(card->Authenticate(TypeOf(keyType), sector, k));
}

std::uint8_t PlxFirmware::RewriteTrailer(cards::M1Card& card, std::uint8_t sector,
                                         const cards::Block& next) {
  // The trailer is the last of a sector's four blocks, so sector 2 has block 11. Going through
  // WriteBlock leaves the card to accept or refuse the change.
  return FromCard(card.WriteBlock(sector * 4u + 3u, next));
}

// F0: wake, anticollision and select; the serial comes back.
Bytes PlxFirmware::Request(const Bytes&) {
  cards::M1Card* card = card_();
  if (card == nullptr) return Answer(ps::kNoCard);
  Bytes scratch;
  if (card->Request(true, scratch) != cs::kOk) return Answer(ps::kNoCard);
  Bytes uid;
  if (card->Anticollision(uid) != cs::kOk) return Answer(ps::kNoCard);
  if (card->Select(card->Serial(), scratch) != cs::kOk) return Answer(ps::kNoCard);
  // Anticollision yields a fifth byte, the check over the UID, which is left out here.
  return Answer(ps::kOk, Bytes(uid.begin(), uid.begin() + 4));
}

// E1 serial: wake and select the card with that serial.
Bytes PlxFirmware::RequestEx(const Bytes& p) {
  cards::M1Card* card = card_();
  if (card == nullptr) return Answer(ps::kNoCard);
  Bytes scratch;
  card->Request(true, scratch);
  return Answer(card->Select(Word(p, 0), scratch) == cs::kOk ? ps::kOk : ps::kWrongCard);
}

// D2 serial sector keytype key.
Bytes PlxFirmware::AuthKey1(const Bytes& p) {
  cards::M1Card* card = nullptr;
  // SelectedCard already answers in the reader's numbering, so its status goes out without
  // FromCard.
  if (const auto s = SelectedCard(p, 0, card)) return Answer(s);
  if (p[4] >= 16) return Answer(ps::kBadParameter);
  return Answer(FromCard(card->Authenticate(TypeOf(p[5]), p[4], KeyAt(p, 6))));
}

// C3 serial sector keytype: with the key the reader holds.
Bytes PlxFirmware::AuthKey2(const Bytes& p) {
  cards::M1Card* card = nullptr;
  if (const auto s = SelectedCard(p, 0, card)) return Answer(s);
  if (p[4] >= 16) return Answer(ps::kBadParameter);
  // The first index is 1 for key B and 0 for key A, the second is the sector. An empty slot is
  // reported before the card is tried.
  const auto& key = storedKeys_[TypeOf(p[5]) == cards::KeyType::B ? 1 : 0][p[4]];
  if (!key) return Answer(ps::kNoStoredKey);
  return Answer(FromCard(card->Authenticate(TypeOf(p[5]), p[4], *key)));
}

Bytes PlxFirmware::Halt(const Bytes&) {
  cards::M1Card* card = card_();
  return Answer(card == nullptr ? ps::kNoCard : FromCard(card->Halt()));
}

// B4 block.
Bytes PlxFirmware::Read(const Bytes& p) {
  cards::M1Card* card = card_();
  if (card == nullptr) return Answer(ps::kNoCard);
  cards::Block data{};
  // The block number goes to the card unchecked here, and the sector must have been opened by an
  // earlier authentication.
  const auto s = FromCard(card->ReadBlock(p[0], data));
  return Answer(s, Bytes(data.begin(), data.end()));
}

// A5 block data16.
Bytes PlxFirmware::Write(const Bytes& p) {
  cards::M1Card* card = card_();
  if (card == nullptr) return Answer(ps::kNoCard);
  cards::Block data{};
  std::copy_n(p.begin() + 1, data.size(), data.begin());
  return Answer(FromCard(card->WriteBlock(p[0], data)));
}

// 78 mode serial sector keytype key: the sector's three data blocks.
Bytes PlxFirmware::ReadEx(const Bytes& p) {
  cards::M1Card* card = nullptr;
  if (const auto s = OpenSector(p, 1, p[5], p[6], p.data() + 7, card)) return Answer(s);
  // The answer leads with serial and sector, followed by 48 data bytes: 53 in all, or 56 with
  // code, status and check.
  Bytes data(p.begin() + 1, p.begin() + 5);
  data.push_back(p[5]);
  for (unsigned i = 0; i < 3; ++i) {
    cards::Block block{};
    // Sector 5 reads blocks 20, 21 and 22. A failure on any of them answers with the status alone
    // and drops the blocks already gathered.
    if (const auto s = FromCard(card->ReadBlock(p[5] * 4u + i, block))) return Answer(s);
    data.insert(data.end(), block.begin(), block.end());
  }
  return Answer(ps::kOk, data);
}

// 69 mode serial sector keytype key data48: the sector's three data blocks.
Bytes PlxFirmware::WriteEx(const Bytes& p) {
  cards::M1Card* card = nullptr;
  if (const auto s = OpenSector(p, 1, p[5], p[6], p.data() + 7, card)) return Answer(s);
  for (unsigned i = 0; i < 3; ++i) {
    cards::Block block{};
    std::copy_n(p.begin() + 13 + 16 * i, block.size(), block.begin());
    // Blocks are written one by one with no rollback: if the second is refused, the first keeps
    // its new content.
    if (const auto s = FromCard(card->WriteBlock(p[5] * 4u + i, block))) return Answer(s);
  }
  return Answer(ps::kOk, Bytes(p.begin() + 1, p.begin() + 5));
}

// 3C sector serial keytype which authkey newkey: key A (which 0) or key B replaced.
Bytes PlxFirmware::ChangeSingleKey(const Bytes& p) {
  cards::M1Card* card = nullptr;
  if (const auto s = OpenSector(p, 1, p[0], p[5], p.data() + 7, card)) return Answer(s);
  // Taken from the card's memory because a MIFARE Classic does not reveal key A on a read, and
  // rewriting a masked trailer would destroy it. Only six bytes are replaced, at 0 for key A or 10
  // for key B; access bytes 6 to 9 remain.
  cards::Block trailer = card->Memory()[p[0] * 4u + 3u];
  std::copy_n(p.begin() + 13, 6, trailer.begin() + (p[6] == 0 ? 0 : 10));
  if (const auto s = RewriteTrailer(*card, p[0], trailer)) return Answer(s);
  return Answer(ps::kOk, Bytes(p.begin() + 1, p.begin() + 5));
}

// F1 p1 serial sector keytype authkey, then key A, access bytes, key B and mode: the
// whole trailer rewritten (the mode byte is the host's; the reader writes all three).
Bytes PlxFirmware::ChangeSingleKeyEx(const Bytes& p) {
  cards::M1Card* card = nullptr;
  if (const auto s = OpenSector(p, 1, p[5], p[6], p.data() + 7, card)) return Answer(s);
  cards::Block trailer{};
  // Unlike ChangeSingleKey, nothing of the old trailer is kept, so the host must supply valid
  // access bytes as well as both keys.
  std::copy_n(p.begin() + 13, 16, trailer.begin());
  if (const auto s = RewriteTrailer(*card, p[5], trailer)) return Answer(s);
  return Answer(ps::kOk, Bytes(p.begin() + 1, p.begin() + 5));
}

// 4B sector serial pair keytype: both keys of the sector set to the key the reader holds
// for it; the trailer's access bytes 6 and 7 come back as the pair.
Bytes PlxFirmware::ChangeAllKey(const Bytes& p) {
  cards::M1Card* card = nullptr;
  // No key is sent and no authentication is done here, so the card must already be selected and
  // its sector opened for the trailer write.
  if (const auto s = SelectedCard(p, 1, card)) return Answer(s);
  if (p[0] >= 16) return Answer(ps::kBadParameter);
  const auto& key = storedKeys_[TypeOf(p[7]) == cards::KeyType::B ? 1 : 0][p[0]];
  if (!key) return Answer(ps::kNoStoredKey);
  cards::Block trailer = card->Memory()[p[0] * 4u + 3u];
  std::copy(key->begin(), key->end(), trailer.begin());
  std::copy(key->begin(), key->end(), trailer.begin() + 10);
  if (const auto s = RewriteTrailer(*card, p[0], trailer)) return Answer(s);
  Bytes data(p.begin() + 1, p.begin() + 5);
  data.push_back(trailer[6]);
  data.push_back(trailer[7]);
  return Answer(ps::kOk, data);
}

// 87 keytype sector key.
Bytes PlxFirmware::WriteKeyToE2(const Bytes& p) {
  if (p[1] >= 16) return Answer(ps::kBadParameter);
  // This and WriteKeyToRam fill the same table, so the later write to a slot wins, whichever
  // command made it.
  storedKeys_[TypeOf(p[0]) == cards::KeyType::B ? 1 : 0][p[1]] = KeyAt(p, 2);
  return Answer(ps::kOk);
}

// 5A keytype firstsector keys(8 x 6).
Bytes PlxFirmware::WriteKeyToRam(const Bytes& p) {
  // Eight consecutive sectors are filled, so 8 is the last valid start: it covers sectors 8 to 15,
  // and 9 would run past the table.
  if (p[1] > 8) return Answer(ps::kBadParameter);
  for (unsigned i = 0; i < 8; ++i) {
    storedKeys_[TypeOf(p[0]) == cards::KeyType::B ? 1 : 0][p[1] + i] = KeyAt(p, 2 + 6 * i);
  }
  return Answer(ps::kOk);
}

Bytes PlxFirmware::GetCustomizeData1(const Bytes&) {
  // Four zero bytes until the host sets others.
  return Answer(ps::kOk, Bytes(customizeData_.begin(), customizeData_.end()));
}

Bytes PlxFirmware::SetCustomizeData1(const Bytes& p) {
  std::copy_n(p.begin(), customizeData_.size(), customizeData_.begin());
  return Answer(ps::kOk);
}

Bytes PlxFirmware::LcdDispFull(const Bytes& p) {
  // The 30 parameter bytes are kept as they came, with no character conversion.
  lcd_.assign(p.begin(), p.end());
  return Answer(ps::kOk);
}

Bytes PlxFirmware::Beep(const Bytes& p) {
  ++counters_.beeps;
  // Low byte first: parameters 2C 01 are recorded as 300.
  counters_.lastBeep = p[0] | static_cast<unsigned>(p[1]) << 8;
  return Answer(ps::kOk);
}

Bytes PlxFirmware::GetDeviceNumber(const Bytes&) {
  return Answer(ps::kOk, Bytes(deviceNumber_.begin(), deviceNumber_.end()));
}

}  // namespace sim::ch375
