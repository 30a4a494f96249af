/*
 * Keeps each slot's card kind and spots removals by comparing a new status record with the last
 * one. The updating methods call Remove before they overwrite the kind, because the old kind tells
 * whether a card was there to lose. Present then reports the slot empty until the hold has passed.
 */
#include "pcsc/presence.h"

namespace pcsc {

CardKind FieldKind(std::uint8_t cards) {
  if ((cards & kCpuBit) != 0) return CardKind::kCpu;
  if ((cards & kM1Bit) != 0) return CardKind::kM1;
  return CardKind::kNone;
}

void Presence::Remove(Slot& slot, Clock::time_point now) {
  ++slot.generation;
  slot.holding = true;
  // A further removal during a hold starts the hold again.
  slot.removedAt = now;
}

void Presence::Apply(StatusBits status, unsigned removedNotes, Clock::time_point now) {
  Slot& field = slots_[kFieldSlot];
  const CardKind next = FieldKind(status.cards);
  if (field.kind != CardKind::kNone) {
    // The other card of the field leaving explains one removal notification.
    const std::uint8_t otherBit = field.kind == CardKind::kCpu ? kM1Bit : kCpuBit;
    const bool otherLeft = (cards_ & otherBit) != 0 && (status.cards & otherBit) == 0;
    // With `cards` going from 0x03 to 0x02, one notification is the M1 card's and the CPU card
    // stays; a second one removes it.
    if (next != field.kind || removedNotes > (otherLeft ? 1u : 0u)) Remove(field, now);
  }
  field.kind = next;
  cards_ = status.cards;

  for (std::size_t slot = 1; slot < kSlots; ++slot) {
    const bool present = (status.psams & (1u << (slot - 1))) != 0;
    Slot& psam = slots_[slot];
    if (psam.kind != CardKind::kNone && !present) Remove(psam, now);
    psam.kind = present ? CardKind::kPsam : CardKind::kNone;
  }
}

void Presence::ReaderGone(Clock::time_point now) {
  for (Slot& slot : slots_) {
    if (slot.kind != CardKind::kNone) Remove(slot, now);
    slot.kind = CardKind::kNone;
  }
  cards_ = 0;
}

void Presence::MarkRemoved(std::size_t slot, Clock::time_point now) {
  Slot& s = slots_[slot];
  if (s.kind != CardKind::kNone) Remove(s, now);
  s.kind = CardKind::kNone;
  // Also forgets a card beside it, until the next record.
  if (slot == kFieldSlot) cards_ = 0;
}

bool Presence::Present(std::size_t slot, Clock::time_point now) const {
  const Slot& s = slots_[slot];
  // `holding` is never cleared: the elapsed time ends the hold.
  if (s.holding && now - s.removedAt < hold_) return false;
  return s.kind != CardKind::kNone;
}

}  // namespace pcsc
