// The reader as pcscd sees it: one reader with five slots (0 the contactless field, 1 to 4
// the PSAM slots). pcscd opens and closes each slot on its own and may call into
// different slots at once, and it may close a slot without holding its own lock: the
// driver opens the reader with the first slot, closes it after the last, and takes its
// own mutex in every call.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pcsc/atr.h"
#include "pcsc/hid_choice.h"
#include "pcsc/presence.h"
#include "pcsc/storage_card.h"
#include "readerlink/frame_engine.h"
#include "readerlink/notification_target.h"
#include "readerlink/receiver.h"

namespace pcsc {

enum class Outcome : std::uint8_t {
  kOk,
  kNoCard,         // no card, or the card the caller powered is gone
  kFailed,         // the reader did not do it
  kNotTransacted,  // an APDU with no answer (the reader failed, or the answer is too long)
};

// A status record older than this is read again when presence is asked for; a card
// notification makes the next call read it at once.
constexpr std::chrono::milliseconds kStatusAge{1000};
// How often a lost reader is looked for again.
constexpr std::chrono::milliseconds kReopenInterval{300};

// The card notifications, counted on the receiver thread and taken under the driver's
// mutex; nothing here waits, so the receiver never waits for a caller of the driver.
class CardNotes final : public readerlink::NotificationTarget {
 public:
  void Post(std::uint32_t message) override;
  bool Pending() const { return pending_.load(); }
  // The removals counted so far; clears the count and the pending mark.
  unsigned TakeRemovals();

 private:
  std::atomic<bool> pending_{false};
  std::atomic<unsigned> removals_{0};
};

class StationDriver {
 public:
  using HidSource = std::function<HidChoice(std::string_view deviceName)>;
  struct Timing {
    std::chrono::milliseconds hold = kRemovalHold;
    std::chrono::milliseconds answerLimit = readerlink::kAnswerLimit;
  };
  explicit StationDriver(HidSource source) : StationDriver(std::move(source), Timing{}) {}
  StationDriver(HidSource source, Timing timing);
  ~StationDriver();
  StationDriver(const StationDriver&) = delete;
  StationDriver& operator=(const StationDriver&) = delete;

  // The first slot opened chooses the devices from its name and opens the reader; a
  // reader not there yet is looked for again whenever presence is asked for.
  Outcome OpenSlot(std::size_t slot, std::string_view deviceName);
  Outcome CloseSlot(std::size_t slot);

  bool Present(std::size_t slot);
  Outcome PowerUp(std::size_t slot, Bytes& atr);
  Outcome PowerDown(std::size_t slot);
  // The ATR of the powered card; empty when none is powered.
  Bytes Atr(std::size_t slot);

  // One APDU to the slot's card, or for slot 0 a storage-card command (class FF).
  Outcome Transmit(std::size_t slot, std::span<const std::uint8_t> apdu, Bytes& answer);

  bool SlotOpen(std::size_t slot);

 private:
  struct Session;
  struct SlotState {
    bool powered = false;
    std::uint32_t generation = 0;
    Bytes atr;
  };

  // Reads the status record when it is stale or a card notification came in (or, with
  // `notedOnly`, only then), and looks for a lost reader again.
  void Refresh(Clock::time_point now, bool notedOnly);
  bool ReadStatus(Clock::time_point now);
  void Reopen(Clock::time_point now);
  // The powered card in `slot` is the one still there.
  bool StillPowered(std::size_t slot) const;
  Outcome PowerField(Bytes& atr);
  Outcome SendApdu(std::size_t slot, std::span<const std::uint8_t> apdu, Bytes& answer);
  readerlink::Exchanger& Link();

  std::mutex mutex_;
  HidSource source_;
  Timing timing_;
  std::unique_ptr<Session> session_;
  std::array<bool, kSlots> open_{};
  std::array<SlotState, kSlots> slots_{};
  Presence presence_;
  CardNotes notes_;
  KeyStore keys_;
  FieldState field_;
  std::optional<Clock::time_point> lastStatus_;
  std::optional<Clock::time_point> lastReopen_;
};

}  // namespace pcsc
