// Which card each of the five slots holds, as the reader's status records and its card
// notifications tell it, and the removals the driver still reports.
//
// pcscd learns of a removal only by asking for presence, and it asks from more than one
// place: its event poll (every few hundred milliseconds), and before it powers a card or
// powers a new card down. A removal reported once could be used up by one of the other
// calls, and a card swapped between two polls would never be seen to go. So a removal is
// reported for a while, long enough for pcscd's event poll to see it, and only then the
// card that is in the slot now.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pcsc {

using Clock = std::chrono::steady_clock;

// Slot 0 is the contactless field, slots 1 to 4 the PSAM slots 1 to 4.
constexpr std::size_t kSlots = 5;
constexpr std::size_t kFieldSlot = 0;

// How long a removal is reported before the slot's present card is.
constexpr std::chrono::milliseconds kRemovalHold{800};

enum class CardKind : std::uint8_t { kNone, kCpu, kM1, kPsam };

// What the status record says: card presence (bit 0 M1 card, bit 1 CPU card) and PSAM
// presence (bit n: PSAM slot n + 1).
struct StatusBits {
  std::uint8_t cards = 0;
  std::uint8_t psams = 0;
};
constexpr std::uint8_t kM1Bit = 0x01;
constexpr std::uint8_t kCpuBit = 0x02;

class Presence {
 public:
  explicit Presence(std::chrono::milliseconds hold = kRemovalHold) : hold_(hold) {}

  // A status record read at `now`, with the count of card-removed notifications that came
  // in since the previous one. The field's card counts as removed when another card now
  // stands in slot 0, or when a removal notification is not explained by the other card
  // leaving: a card taken away and put back between two records is still a removal.
  void Apply(StatusBits status, unsigned removedNotes, Clock::time_point now);

  // The reader is gone: every card in it is removed.
  void ReaderGone(Clock::time_point now);

  // The card in `slot` no longer answers as present (a PSAM slot found empty).
  void MarkRemoved(std::size_t slot, Clock::time_point now);

  // Whether pcscd is to see a card: not while a removal is held.
  bool Present(std::size_t slot, Clock::time_point now) const;

  CardKind Kind(std::size_t slot) const { return slots_[slot].kind; }
  // Counts the removals of the slot's cards: a card powered under one count is gone once
  // the count has moved on.
  std::uint32_t Generation(std::size_t slot) const { return slots_[slot].generation; }
  bool M1InField() const { return (cards_ & kM1Bit) != 0; }

 private:
  struct Slot {
    CardKind kind = CardKind::kNone;
    std::uint32_t generation = 0;
    bool holding = false;
    Clock::time_point removedAt{};
  };
  void Remove(Slot& slot, Clock::time_point now);

  std::chrono::milliseconds hold_;
  std::array<Slot, kSlots> slots_{};
  std::uint8_t cards_ = 0;
};

// The field's card as slot 0 shows it: a CPU card wins over an M1 card beside it.
CardKind FieldKind(std::uint8_t cards);

}  // namespace pcsc
