/*
 * Keeps one selection state and lets each step succeed only from the states that fit it. A card
 * has to be requested before anticollision, select or halt, and after a halt an ordinary request
 * fails until a wake-all request or a field reset. TypeACard asks its TypeASelection first and
 * fills the output bytes only when that succeeds.
 */
#include "cards/type_a.h"

#include "reader/status_codes.h"

namespace sim::cards {

namespace st = sim::reader::status;

std::uint8_t TypeASelection::Request(bool wakeAll) {
  if (state_ == State::Halted && !wakeAll) return st::kNoCard;
  // An active card drops back to ready here too, so it must be selected again.
  state_ = State::Ready;
  return st::kOk;
}

std::uint8_t TypeASelection::Anticollision() const {
  return state_ == State::Ready || state_ == State::Active ? st::kOk : st::kNoCard;
}

std::uint8_t TypeASelection::Select(bool ownSerial) {
  if (Anticollision() != st::kOk || !ownSerial) return st::kNoCard;
  state_ = State::Active;
  return st::kOk;
}

std::uint8_t TypeASelection::Halt() {
  if (Anticollision() != st::kOk) return st::kNoCard;
  state_ = State::Halted;
  return st::kOk;
}

std::uint8_t TypeACard::Request(bool wakeAll, Bytes& atqa) {
  // Any nonzero status ends the step, which relies on st::kOk being zero.
  if (const auto s = selection_.Request(wakeAll)) return s;
  atqa.assign(identity_.atqa.begin(), identity_.atqa.end());
  return st::kOk;
}

std::uint8_t TypeACard::Anticollision(Bytes& uidAndBcc) {
  if (const auto s = selection_.Anticollision()) return s;
  uidAndBcc.clear();
  std::uint8_t bcc = 0;
  for (unsigned i = 0; i < 4; ++i) {
    // Least significant byte first: uid 0x44332211 gives 11 22 33 44, and the XOR of the four,
    // 0x44, follows as the check byte.
    uidAndBcc.push_back(static_cast<std::uint8_t>(identity_.uid >> (8 * i)));
    bcc ^= uidAndBcc.back();
  }
  uidAndBcc.push_back(bcc);
  return st::kOk;
}

std::uint8_t TypeACard::Select(std::uint32_t serial, Bytes& sak) {
  if (const auto s = selection_.Select(serial == identity_.uid)) return s;
  sak = {identity_.sak};
  return st::kOk;
}

// A selected card that speaks no MIFARE protocol fails the authentication exchange as a
// wrong key does; one that is not selected does not answer at all.
std::uint8_t TypeACard::Authenticate() const {
  return IsSelected() ? st::kAuthRefused : st::kNoCard;
}

std::uint8_t TypeACard::BlockAccess() const {
  return IsSelected() ? st::kNotAuthenticated : st::kNoCard;
}

}  // namespace sim::cards
