// The soak's figures: named counts, added up over the worker processes. A worker sends
// its figures to the parent as one line of name=value pairs.
#pragma once

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

namespace soak {

struct Figures {
  std::map<std::string, long> counts;

  long& operator[](const std::string& name) { return counts[name]; }
  long Get(const std::string& name) const {
    const auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
  }
  // Counts add up; a figure named max_... keeps the largest.
  void Add(const Figures& other) {
    for (const auto& [name, value] : other.counts) {
      long& mine = counts[name];
      mine = name.rfind("max_", 0) == 0 ? std::max(mine, value) : mine + value;
    }
  }
  std::string Line() const {
    std::string line;
    for (const auto& [name, value] : counts) line += name + "=" + std::to_string(value) + " ";
    return line;
  }
  static Figures Parse(const std::string& line) {
    Figures figures;
    std::istringstream in(line);
    for (std::string pair; in >> pair;) {
      const auto at = pair.find('=');
      if (at != std::string::npos) figures[pair.substr(0, at)] = std::stol(pair.substr(at + 1));
    }
    return figures;
  }
};

// The names every summary shows.
inline constexpr const char* kPastLimit = "calls_past_limit";
inline constexpr const char* kWrongAccepted = "wrong_data_accepted";
inline constexpr const char* kNotUsable = "not_usable_again";
inline constexpr const char* kCrashes = "crashes";
inline constexpr const char* kCalls = "calls";

}  // namespace soak
