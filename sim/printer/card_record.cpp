/*
 * Turns each departed card into files in one folder: a PNG for each printed side and a text file
 * that names those pictures and lists what they leave out. Record draws first and writes the text
 * last, because the text needs the picture names and the notes that drawing produced. Cards
 * rebuilds the grouping from file names alone, so the name pattern in Record and the prefix cut in
 * Cards must change together.
 */
#include "card_record.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "card_drawing.h"
#include "printer_commands.h"

namespace sim::printer {
namespace {

constexpr std::array<std::string_view, 2> kSideNames{"front", "back"};

}  // namespace

CardRecorder::CardRecorder(std::filesystem::path folder) : folder_(std::move(folder)) {
  // With an error_code a file system failure does not throw here; a folder that could not be made
  // shows up when Record fails to write its text file.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  std::filesystem::create_directories(folder_, ec);
}

bool CardRecorder::Record(const Departure& departure, std::string_view queue) {
  char number[16];
  // The number is used up even if writing fails below, so a failed card leaves a gap and its
  // number is not given to the next one.
  std::snprintf(number, sizeof number, "%04d", next_++);
  const std::string stem = std::string("card-") + number;
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);

  std::array<std::string, 2> pictures;
  std::vector<std::string> notDrawn;
  for (std::size_t i = 0; i < 2; ++i) {
    const PrintedSide& side = departure.card.sides[i];
    if (!side.printed) continue;
    const std::string name = stem + "-" + std::string(kSideNames[i]) + ".png";
    SideDrawing drawing = DrawSide(side, folder_ / name);
    // The name is passed on only once the PNG exists; an empty entry makes CardText say "printed,
    // no picture".
    if (drawing.written) pictures[i] = name;
    for (const std::string& line : side.undrawable) notDrawn.push_back(std::string(kSideNames[i]) + ": " + line);
    // Both buffers count together: 3 dropped from mono and 2 from varnish give one line about 5
    // commands.
    if (const std::size_t dropped = side.mono.dropped + side.varnish.dropped; dropped > 0) {
      notDrawn.push_back(std::string(kSideNames[i]) + ": " + std::to_string(dropped) +
                         " drawing commands beyond the " + std::to_string(ItemBuffer::kMaxItems) +
                         " a buffer keeps");
    }
    for (std::string& line : drawing.notDrawn) notDrawn.push_back(std::string(kSideNames[i]) + ": " + line);
  }

  std::ofstream out(folder_ / (stem + ".txt"), std::ios::binary | std::ios::trunc);
  out << CardText(departure, number, queue, pictures, notDrawn);
  // Closing flushes the buffer, so a write that fails only then is still seen by the test below.
  out.close();
  if (!out) {
    lastError_ = "cannot write " + (folder_ / (stem + ".txt")).string();
    return false;
  }
  return true;
}

std::vector<std::vector<std::string>> CardRecorder::Cards() const {
  // The map sorts by stem, and the zero-padded numbers make that the order of recording.
  std::map<std::string, std::vector<std::string>> byCard;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("card-") || name.size() < 9) continue;
    // "card-" and four digits are 9 characters, so "card-0012-back.png" is filed under
    // "card-0012".
    byCard[name.substr(0, 9)].push_back(name);
  }
  std::vector<std::vector<std::string>> cards;
  for (auto& [stem, files] : byCard) {
    // Pictures first, front before back, then the text file.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
      const auto rank = [](const std::string& n) {
        return n.ends_with("-front.png") ? 0 : n.ends_with("-back.png") ? 1 : 2;
      };
      return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
    });
    cards.push_back(std::move(files));
  }
  return cards;
}

std::string CardText(const Departure& departure, std::string_view number, std::string_view queue,
                     const std::array<std::string, 2>& pictures,
                     const std::vector<std::string>& notDrawn) {
  const Card& card = departure.card;
  std::string s = "card " + std::string(number) + " of " + Quoted(queue) + "\n";
  s += std::string("went to: ") + (departure.rejected ? "reject box" : "output") + "\n";
  for (std::size_t i = 0; i < 2; ++i) {
    s += std::string(kSideNames[i]) + ": ";
    if (!card.sides[i].printed) {
      s += "not printed\n";
    } else {
      s += pictures[i].empty() ? std::string("printed, no picture") : pictures[i];
      s += "\n";
    }
  }
  s += "panels:";
  if (card.panels.empty()) s += " none";
  for (std::size_t i = 0; i < card.panels.size(); ++i) s += (i == 0 ? " " : ", ") + card.panels[i];
  s += "\n";
  for (std::size_t i = 0; i < card.tracks.size(); ++i) {
    s += "track " + std::to_string(i + 1) + ": ";
    s += card.tracks[i].empty() ? std::string("blank") : Quoted(card.tracks[i]);
    s += "\n";
  }
  if (notDrawn.empty()) s += "not drawn: nothing\n";
  for (const std::string& line : notDrawn) s += "not drawn: " + line + "\n";
  return s;
}

}  // namespace sim::printer
