// The pile of printed cards of one queue: each card that leaves the printer with print
// on it becomes card-NNNN-front.png (and -back.png when side B was printed) and
// card-NNNN.txt in printed/<queue>/, NNNN counting from 0001.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "card_drawing.h"
#include "card_path.h"

namespace sim::printer {

class CardRecorder {
 public:
  // Empties `folder` (a new printer starts a new pile) and makes it.
  explicit CardRecorder(std::filesystem::path folder);

  // Writes the pictures and the text file of one card; false when a file could not be
  // written (the reason in lastError()).
  bool Record(const Departure& departure, std::string_view queue);

  // The pile's files, grouped by card in order: {"card-0001-front.png", ..., "card-0001.txt"}.
  std::vector<std::vector<std::string>> Cards() const;

  const std::filesystem::path& folder() const { return folder_; }
  const std::string& lastError() const { return lastError_; }

 private:
  DrawingUse drawing_;
  std::filesystem::path folder_;
  int next_ = 1;
  std::string lastError_;
};

// The text file of a card: where it went, its pictures, panels, tracks, and what the
// pictures leave out. `pictures[i]` is the picture file of side i, empty when none.
std::string CardText(const Departure& departure, std::string_view number, std::string_view queue,
                     const std::array<std::string, 2>& pictures,
                     const std::vector<std::string>& notDrawn);

}  // namespace sim::printer
