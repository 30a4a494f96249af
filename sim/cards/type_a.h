// The ISO/IEC 14443-3 type-A side of a card in the contactless field: request,
// anticollision, select and halt. Every step returns a reader status byte.
#pragma once

#include <array>
#include <cstdint>

#include "util/hex.h"

namespace sim::cards {

// Idle, halted, ready, active: the states a type-A card goes through in the field.
class TypeASelection {
 public:
  // `wakeAll` also wakes a halted card. Idle or halted (woken) cards become ready.
  std::uint8_t Request(bool wakeAll);
  std::uint8_t Anticollision() const;  // a ready or active card answers
  std::uint8_t Select(bool ownSerial);
  std::uint8_t Halt();
  void FieldReset() { state_ = State::Idle; }
  bool IsActive() const { return state_ == State::Active; }

 private:
  enum class State { Idle, Halted, Ready, Active };
  State state_ = State::Idle;
};

// What a type-A card answers with: a single-size UID (first byte least significant in
// `uid`, as the reader hands it out), the ATQA as sent and the SAK.
struct TypeAIdentity {
  std::uint32_t uid;
  std::array<std::uint8_t, 2> atqa;
  std::uint8_t sak;
};

// A card that answers type-A selection with a fixed identity and knows no MIFARE
// command: authentication is refused, a block access finds no authenticated sector.
class TypeACard {
 public:
  explicit TypeACard(const TypeAIdentity& identity) : identity_(identity) {}

  std::uint32_t Serial() const { return identity_.uid; }
  std::uint8_t Request(bool wakeAll, Bytes& atqa);
  std::uint8_t Anticollision(Bytes& uidAndBcc);
  std::uint8_t Select(std::uint32_t serial, Bytes& sak);
  std::uint8_t Halt() { return selection_.Halt(); }
  void FieldReset() { selection_.FieldReset(); }
  bool IsSelected() const { return selection_.IsActive(); }

  // The status of a MIFARE authentication, and of any block command, sent to it.
  std::uint8_t Authenticate() const;
  std::uint8_t BlockAccess() const;

 private:
  TypeAIdentity identity_;
  TypeASelection selection_;
};

}  // namespace sim::cards
