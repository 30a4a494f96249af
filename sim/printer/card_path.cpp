/*
 * Tracks the one card inside the printer, from feeder to ejection or rejection. Moves return an
 * empty text on success, else an error. Each new place resets the step offset.
 */
#include "card_path.h"

#include "printer_errors.h"

namespace sim::printer {

std::string_view CardPath::EnsureCard() {
  if (card_) return {};
  if (feeder <= 0) return errors::kOutOfCard;
  --feeder;
  card_.emplace();
  place_ = Place::Print;
  offset_ = 0;
  return {};
}

std::string_view CardPath::MoveTo(Place place, bool feed) {
  if (!card_) {
    // Without feed, a missing card is a sequence error; with it, one is drawn from the feeder.
    if (!feed) return errors::kSequence;
    if (const auto error = EnsureCard(); !error.empty()) return error;
  }
  place_ = place;
  offset_ = 0;
  return {};
}

std::string_view CardPath::Flip() {
  if (!card_) return errors::kSequence;
  card_->backUp = !card_->backUp;
  place_ = Place::Print;
  offset_ = 0;
  return {};
}

std::string_view CardPath::Step(int steps) {
  if (!card_) return errors::kSequence;
  offset_ += steps;
  return {};
}

bool CardPath::Eject() {
  if (!card_) return false;
  if (card_->Printed()) ++printedCards;
  ++ejected;
  // Copied before the move below empties the card's contents.
  if (card_->Drawn()) departures_.push_back({*card_, false});
  lastEjected_ = std::move(card_);
  // A moved-from optional still holds a value; the reset marks the path empty.
  card_.reset();
  return true;
}

bool CardPath::Reject() {
  if (!card_) return false;
  ++rejected;
  if (card_->Drawn()) departures_.push_back({*card_, true});
  lastEjected_ = std::move(card_);
  card_.reset();
  return true;
}

}  // namespace sim::printer
