#include "pcsc/station_driver.h"

#include <algorithm>

#include "readerlink/apdu_chain.h"
#include "readerlink/apdu_commands.h"
#include "readerlink/device_commands.h"
#include "readerlink/m1_commands.h"
#include "readerlink/open_reader.h"
#include "readerlink/result_codes.h"

namespace pcsc {
namespace {

using readerlink::ResultCode;
namespace code = readerlink::code;

// Reader status bytes that say the card an APDU was for is not there (any more).
constexpr ResultCode kStatusPsamSlotEmpty = 0x8A;
constexpr ResultCode kStatusNotActivated = 0x8B;
constexpr ResultCode kStatusNoCpuCard = 0x8C;
// Bytes of the status record: card presence, PSAM presence.
constexpr std::size_t kCardPresenceByte = 6;
constexpr std::size_t kPsamPresenceByte = 7;
// Request mode of the search: idle and halted cards alike.
constexpr std::uint32_t kWakeAll = 1;
// "Function not supported": an APDU other than a storage command to an M1 card.
constexpr std::uint8_t kUnsupported[] = {0x6A, 0x81};

bool CardGone(ResultCode result) {
  return result == kStatusPsamSlotEmpty || result == kStatusNotActivated ||
         result == kStatusNoCpuCard;
}

std::array<std::uint8_t, 4> UidOf(std::uint32_t serial) {
  // The serial travels as the card's UID bytes read little-endian.
  return {static_cast<std::uint8_t>(serial), static_cast<std::uint8_t>(serial >> 8),
          static_cast<std::uint8_t>(serial >> 16), static_cast<std::uint8_t>(serial >> 24)};
}

}  // namespace

void CardNotes::Post(std::uint32_t message) {
  if (message == readerlink::kCardRemovedMessage) removals_.fetch_add(1);
  pending_.store(true);
}

unsigned CardNotes::TakeRemovals() {
  pending_.store(false);
  return removals_.exchange(0);
}

struct StationDriver::Session {
  Session(HidChoice choice, std::chrono::milliseconds answerLimit)
      : hid(std::move(choice)), engine(*hid.hid, answerLimit) {}
  HidChoice hid;
  readerlink::FrameEngine engine;
  readerlink::Receiver receiver;
};

StationDriver::StationDriver(HidSource source, Timing timing)
    : source_(std::move(source)), timing_(timing), presence_(timing.hold) {}

StationDriver::~StationDriver() {
  std::lock_guard lock(mutex_);
  if (session_) readerlink::CloseReader(session_->engine, session_->receiver);
}

readerlink::Exchanger& StationDriver::Link() { return session_->engine; }

Outcome StationDriver::OpenSlot(std::size_t slot, std::string_view deviceName) {
  std::lock_guard lock(mutex_);
  if (slot >= kSlots) return Outcome::kFailed;
  if (!session_) {
    HidChoice choice = source_(deviceName);
    if (choice.hid == nullptr) return Outcome::kFailed;
    session_ = std::make_unique<Session>(std::move(choice), timing_.answerLimit);
    presence_ = Presence(timing_.hold);
    slots_ = {};
    lastStatus_.reset();
    lastReopen_ = Clock::now();
    notes_.TakeRemovals();
    readerlink::OpenStationReader(session_->engine, session_->receiver, &notes_);
  }
  open_[slot] = true;
  return Outcome::kOk;
}

Outcome StationDriver::CloseSlot(std::size_t slot) {
  std::lock_guard lock(mutex_);
  if (slot >= kSlots || !open_[slot]) return Outcome::kFailed;
  open_[slot] = false;
  slots_[slot] = SlotState{};
  if (std::none_of(open_.begin(), open_.end(), [](bool o) { return o; }) && session_) {
    readerlink::CloseReader(session_->engine, session_->receiver);
    session_.reset();
    keys_.Clear();
    field_ = FieldState{};
  }
  return Outcome::kOk;
}

bool StationDriver::SlotOpen(std::size_t slot) {
  std::lock_guard lock(mutex_);
  return slot < kSlots && open_[slot];
}

void StationDriver::Reopen(Clock::time_point now) {
  if (lastReopen_ && now - *lastReopen_ < kReopenInterval) return;
  lastReopen_ = now;
  readerlink::OpenStationReader(session_->engine, session_->receiver, &notes_);
}

bool StationDriver::ReadStatus(Clock::time_point now) {
  // Taken before the request: a notification that comes in while it runs is read again.
  const unsigned removals = notes_.TakeRemovals();
  std::uint8_t record[readerlink::kStatusRecordSize] = {};
  if (readerlink::ReadStatus(Link(), record) != code::kOk) return false;
  presence_.Apply({record[kCardPresenceByte], record[kPsamPresenceByte]}, removals, now);
  lastStatus_ = now;
  return true;
}

void StationDriver::Refresh(Clock::time_point now, bool notedOnly) {
  if (!session_) return;
  if (!session_->engine.Channel().IsOpen()) {
    presence_.ReaderGone(now);
    Reopen(now);
    if (!session_->engine.Channel().IsOpen()) return;
    lastStatus_.reset();
  }
  const bool stale = !lastStatus_ || now - *lastStatus_ >= kStatusAge;
  if (!notes_.Pending() && (notedOnly || !stale)) return;
  if (!ReadStatus(now)) {
    // A reader that does not give its status is as good as gone for the cards in it.
    presence_.ReaderGone(now);
    lastStatus_.reset();
  }
}

bool StationDriver::StillPowered(std::size_t slot) const {
  const SlotState& s = slots_[slot];
  return s.powered && s.generation == presence_.Generation(slot) &&
         presence_.Kind(slot) != CardKind::kNone;
}

bool StationDriver::Present(std::size_t slot) {
  std::lock_guard lock(mutex_);
  if (slot >= kSlots || !session_) return false;
  const Clock::time_point now = Clock::now();
  Refresh(now, false);
  return presence_.Present(slot, now);
}

Outcome StationDriver::PowerField(Bytes& atr) {
  const CardKind kind = presence_.Kind(kFieldSlot);
  field_.uid.reset();
  // The reader's selection finds the M1 card whenever one is in the field, so the UID it
  // gives is the slot's card's only when that is the M1 card or the CPU card alone.
  if (kind == CardKind::kM1 || !presence_.M1InField()) {
    std::uint32_t serial = 0;
    const ResultCode found = readerlink::M1_SearchCard(Link(), kWakeAll, &serial);
    if (found == code::kOk) field_.uid = UidOf(serial);
    if (kind == CardKind::kM1 && found != code::kOk) return Outcome::kNoCard;
  }
  if (kind == CardKind::kM1) {
    atr.assign(kClassic1kAtr.begin(), kClassic1kAtr.end());
    return Outcome::kOk;
  }
  std::uint8_t length = 0;
  std::uint8_t ats[readerlink::kAnswerDataCapacity] = {};
  const ResultCode result = readerlink::RF_SC_RATS(Link(), &length, ats);
  if (result != code::kOk) return CardGone(result) ? Outcome::kNoCard : Outcome::kFailed;
  atr = AtrFromAts({ats, length});
  return Outcome::kOk;
}

Outcome StationDriver::PowerUp(std::size_t slot, Bytes& atr) {
  std::lock_guard lock(mutex_);
  if (slot >= kSlots || !session_) return Outcome::kFailed;
  const Clock::time_point now = Clock::now();
  Refresh(now, false);
  slots_[slot] = SlotState{};
  if (!presence_.Present(slot, now)) return Outcome::kNoCard;
  // A search and an activation, or a reset, with no other caller of the reader between.
  const readerlink::ReaderHold hold(Link());
  if (hold.Result() != code::kOk) return Outcome::kFailed;
  Bytes made;
  Outcome outcome = Outcome::kOk;
  if (slot == kFieldSlot) {
    outcome = PowerField(made);
  } else {
    std::uint8_t length = 0;
    std::uint8_t answer[readerlink::kAnswerDataCapacity] = {};
    const ResultCode result =
        readerlink::PSAM_RATS(Link(), static_cast<std::uint32_t>(slot), &length, answer);
    if (result == code::kOk) {
      made = PsamAtr({answer, length});
    } else {
      if (CardGone(result)) presence_.MarkRemoved(slot, now);
      outcome = CardGone(result) ? Outcome::kNoCard : Outcome::kFailed;
    }
  }
  if (outcome != Outcome::kOk) return outcome;
  slots_[slot] = {true, presence_.Generation(slot), made};
  atr = std::move(made);
  return Outcome::kOk;
}

Outcome StationDriver::PowerDown(std::size_t slot) {
  std::lock_guard lock(mutex_);
  if (slot >= kSlots || !session_) return Outcome::kFailed;
  slots_[slot] = SlotState{};
  if (slot == kFieldSlot) field_.uid.reset();
  const ResultCode result = slot == kFieldSlot
                                ? readerlink::RF_Poweroff(Link())
                                : readerlink::PSAM_Poweroff(Link(), static_cast<int>(slot));
  // A reader that is gone has powered everything down by itself.
  return result == code::kOk || !session_->engine.Channel().IsOpen() ? Outcome::kOk
                                                                      : Outcome::kFailed;
}

Bytes StationDriver::Atr(std::size_t slot) {
  std::lock_guard lock(mutex_);
  if (slot >= kSlots || !StillPowered(slot)) return {};
  return slots_[slot].atr;
}

Outcome StationDriver::Transmit(std::size_t slot, std::span<const std::uint8_t> apdu,
                                Bytes& answer) {
  std::lock_guard lock(mutex_);
  if (slot >= kSlots || !session_) return Outcome::kFailed;
  // Only a notification costs a status read here: an APDU goes out on its own otherwise.
  Refresh(Clock::now(), true);
  if (!StillPowered(slot)) return Outcome::kNoCard;
  return SendApdu(slot, apdu, answer);
}

Outcome StationDriver::SendApdu(std::size_t slot, std::span<const std::uint8_t> apdu,
                                Bytes& answer) {
  if (apdu.size() > readerlink::kMaxApduLength) return Outcome::kNotTransacted;
  const Clock::time_point now = Clock::now();
  // The reader keeps state between the exchanges of one command (the PSAM slot chosen, an
  // M1 card selected for authentication): no other program's exchange comes between them.
  const readerlink::ReaderHold hold(Link());
  if (hold.Result() != code::kOk) return Outcome::kNotTransacted;
  if (slot == kFieldSlot && !apdu.empty() && apdu[0] == kStorageClass) {
    field_.m1InField = presence_.M1InField();
    return RunStorageCommand(Link(), keys_, field_, apdu, answer) == StorageOutcome::kAnswered
               ? Outcome::kOk
               : Outcome::kNotTransacted;
  }
  if (slot == kFieldSlot && presence_.Kind(slot) == CardKind::kM1) {
    answer.assign(std::begin(kUnsupported), std::end(kUnsupported));
    return Outcome::kOk;
  }
  std::uint8_t length = 0;
  std::uint8_t buffer[readerlink::kAnswerDataCapacity] = {};
  const auto apduLength = static_cast<std::uint32_t>(apdu.size());
  ResultCode result = code::kOk;
  if (slot == kFieldSlot) {
    result = readerlink::RF_SC_SendData(Link(), apduLength, apdu.data(), &length, buffer);
  } else {
    // Chosen for every APDU: another program on the reader may have chosen another slot
    // since the last one.
    result = readerlink::PSAM_Select(Link(), static_cast<std::uint32_t>(slot));
    if (result == code::kOk) {
      result = readerlink::PSAM_SendData(Link(), apduLength, apdu.data(), &length, buffer);
    }
  }
  if (result == code::kOk) {
    answer.assign(buffer, buffer + length);
    return Outcome::kOk;
  }
  if (CardGone(result)) {
    presence_.MarkRemoved(slot, now);
    slots_[slot] = SlotState{};
    return Outcome::kNoCard;
  }
  return Outcome::kNotTransacted;
}

}  // namespace pcsc
