// The card's road through a printer: feeder, print position, flipper, encoder, exit.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "print_items.h"

namespace sim::printer {

struct Card {
  std::array<std::string, 3> tracks;  // empty: blank track
  bool printedFront = false;
  bool printedBack = false;
  bool backUp = false;  // turned by the flipper: printing goes to side B
  bool Printed() const { return printedFront || printedBack; }

  // What its picture shows: side A, side B; and each panel printed, in order.
  std::array<PrintedSide, 2> sides;
  std::vector<std::string> panels;  // e.g. "front monochrome", "back colour panel 1"
  PrintedSide& side() { return sides[backUp ? 1 : 0]; }
  std::string_view sideName() const { return backUp ? "back" : "front"; }
  bool Drawn() const { return sides[0].printed || sides[1].printed; }
};

// A card that left the path with something on it, kept until its picture is made.
struct Departure {
  Card card;
  bool rejected = false;  // into the reject box, not through the exit
};

enum class Place { Print, Encoder };

class CardPath {
 public:
  static constexpr int kDefaultFeeder = 100;

  // Each returns an error text, or an empty view on success.
  // Takes a card from the feeder unless one is already in the path.
  std::string_view EnsureCard();
  // Puts the card in the path at `place` (feeding one when `feed`).
  std::string_view MoveTo(Place place, bool feed);
  std::string_view Flip();
  std::string_view Step(int steps);

  // Out through the exit; the card counts as printed if any side was.
  // Returns true when a card left.
  bool Eject();
  // Out into the reject box (clearing the path, reset).
  bool Reject();

  bool HasCard() const { return card_.has_value(); }
  Card* card() { return card_ ? &*card_ : nullptr; }
  const Card* card() const { return card_ ? &*card_ : nullptr; }
  const std::optional<Card>& lastEjected() const { return lastEjected_; }
  Place place() const { return place_; }
  // The cards that left with print on them since the last call, oldest first.
  std::vector<Departure> TakeDepartures() { return std::exchange(departures_, {}); }
  int offset() const { return offset_; }

  int feeder = kDefaultFeeder;
  int ejected = 0;
  int rejected = 0;
  int printedCards = 0;  // cards that left through the exit with print on them

 private:
  std::optional<Card> card_;
  std::optional<Card> lastEjected_;
  std::vector<Departure> departures_;
  Place place_ = Place::Print;
  int offset_ = 0;  // fine steps away from the named place
};

}  // namespace sim::printer
