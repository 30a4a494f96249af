/*
 * Finds the bus folder, checks and converts names, reads files and lists device entries for the
 * backends on the bus. What differs by platform comes from BusVariable, OtherSeparator and
 * ListFolder; the rules applied to their results are here. Paths stay UTF-8 strings and pass
 * through FsPath just before a file call. The one state kept is the bus root, fixed at the first
 * call of BusRoot.
 */
#include "vbus.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "bus_system.h"
#include "platform/bus_tcp.h"

namespace platform::vbus {
namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

const std::optional<std::string>& BusRoot() {
  static const std::optional<std::string> root = BusVariable();
  return root;
}

bool UsableEntryName(std::string_view name) {
  // A zero here means the platform has no second separator.
  const char other = OtherSeparator();
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos &&
         (other == '\0' || name.find(other) == std::string_view::npos);
}

std::filesystem::path FsPath(const std::string& utf8) {
  // Going through u8string makes the path read the bytes as UTF-8; a plain char string would be
  // read in the native narrow encoding, which on Windows need not be UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::size_t limit) {
  std::error_code error;
  // On some systems a folder opens as a stream and fails only when read, so it is refused
  // beforehand.
  if (std::filesystem::is_directory(FsPath(path), error)) return std::nullopt;
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> data;
  char chunk[4096];
  // A file longer than the limit is cut there without an error; a caller that must notice has to
  // compare sizes.
  while (data.size() < limit) {
    const std::size_t want = std::min(sizeof chunk, limit - data.size());
    in.read(chunk, static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(in.gcount());
    data.insert(data.end(), chunk, chunk + got);
    if (got < want) break;
  }
  // Reaching the end sets only the eof and fail bits; bad() marks a real read error.
  if (in.bad()) return std::nullopt;
  return data;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (ListedName& listed : ListFolder(folder)) {
    const std::string_view name = listed.name;
    // The size test drops a file named just ".tcp", whose entry name would be empty.
    if (listed.kind == ListedName::Kind::kRegular && EndsWith(name, bus_tcp::kSuffix) &&
        name.size() > bus_tcp::kSuffix.size()) {
      // A `.tcp` entry: a regular file (not a link, not a folder) that holds a port.
      if (bus_tcp::ReadPort(FsPath(folder + "/" + listed.name)).has_value())
        names.emplace_back(name.substr(0, name.size() - bus_tcp::kSuffix.size()));
    } else if (listed.kind == ListedName::Kind::kSocket) {
      names.push_back(std::move(listed.name));
    }
  }
  std::sort(names.begin(), names.end());  // std::string compares as unsigned bytes
  // Removes only neighbouring duplicates, so it relies on the sort above.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace platform::vbus
