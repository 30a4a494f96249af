/*
 * Maps registry keys and values to folders and files on the bus, and holds the UTF-8 and UTF-16
 * conversions their names pass through. A key path becomes a folder in SubKeyFolder, a value name
 * becomes a file name in ValueFileName, and the caller joins the two for ReadFile or hands both to
 * WriteFile. Nothing is remembered between calls: the files are the only state. WriteFile builds
 * the bytes under a temporary name first, so the target name does not hold a half-written value.
 */
#include "registry_vbus.h"

#include <filesystem>
#include <fstream>
#include <random>

#include "bus_system.h"
#include "platform/utf16le.h"
#include "vbus.h"

namespace platform::vbus_registry {
namespace {

// 60 UTF-16 units at four hex digits each. The temporary name adds two dots and 12 digits, which
// makes 254 bytes at most.
constexpr std::size_t kLongestValueFile = 240;

std::string LowerAscii(std::string text) {
  // Only A to Z change. The bytes of a multi-byte UTF-8 sequence are all 0x80 or above, so they
  // pass through untouched.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A name for a temporary file that no other writer, in this process or another, picks:
// 48 random bits, so that the longest value file's temporary still fits 255 bytes.
std::string TemporaryName(const std::string& fileName) {
  static const char digits[] = "0123456789abcdef";
  std::random_device random;
  std::string tag;
  for (int i = 0; i < 2; ++i) {
    const unsigned bits = random();
    // Six digits from the low 24 bits of each draw, so two draws give the 12 digits of the tag.
    for (int shift = 0; shift < 24; shift += 4) tag += digits[(bits >> shift) & 15];
  }
  return "." + fileName + "." + tag;
}

}  // namespace

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      // Each half of the pair carries ten bits, and the ++i consumes the second half. D83D DE00
      // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t c;
    std::size_t extra;
    if (lead < 0x80) { c = lead; extra = 0; }
    else if ((lead & 0xE0) == 0xC0) { c = lead & 0x1Fu; extra = 1; }
    else if ((lead & 0xF0) == 0xE0) { c = lead & 0x0Fu; extra = 2; }
    else if ((lead & 0xF8) == 0xF0) { c = lead & 0x07u; extra = 3; }
    else return std::nullopt;
    // The sequence must end inside the text; this check is what keeps the reads of text[i + k]
    // below in bounds.
    if (i + extra >= text.size()) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3Fu);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Each length has a smallest value it may encode, so overlong forms fail: C0 80 decodes to 0,
    // below the 0x80 that two bytes need. Encoded surrogates fail too, which leaves one spelling
    // per character.
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += extra + 1;
  }
  return out;
}

// Walks the path one component at a time and appends each in lower case. An empty path, a doubled
// '\' or a trailing one yields an empty component and so nullopt. The folder is only named here,
// not looked up on disk.
std::optional<std::string> SubKeyFolder(const std::string& base, std::u16string_view path) {
  std::string folder = base;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(u'\\', start);
    const auto component = Utf16ToUtf8(path.substr(start, end == std::u16string_view::npos
                                                              ? std::u16string_view::npos
                                                              : end - start));
    if (!component || !vbus::UsableEntryName(*component)) return std::nullopt;
    folder += '/';
    folder += LowerAscii(*component);
    if (end == std::u16string_view::npos) return folder;
    start = end + 1;
  }
}

std::optional<std::string> LocalMachineFolder() {
  const auto& root = vbus::BusRoot();
  if (!root) return std::nullopt;
  return *root + "/registry/hklm";
}

std::optional<std::string> ValueFileName(std::u16string_view name) {
  // Four hex digits per unit; a file name holds at most 255 bytes, and the temporary of a
  // write needs a few more.
  if (name.empty() || name.size() * 4 > kLongestValueFile) return std::nullopt;
  static const char digits[] = "0123456789abcdef";
  std::string file;
  // The low byte comes first, so "A" (0x0041) becomes "4100".
  for (const std::uint8_t byte : Utf16LeBytes(name)) {
    file += digits[byte >> 4];
    file += digits[byte & 15];
  }
  return file;
}

std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  return vbus::ReadWholeFile(path);
}

bool WriteFile(const std::string& folder, const std::string& fileName,
               const std::vector<std::uint8_t>& data) {
  std::error_code error;
  std::filesystem::create_directories(vbus::FsPath(folder), error);
  // The result of the creation is judged by whether the folder is there now, which also covers one
  // that existed before.
  if (!IsDirectory(folder)) return false;
  const std::string target = folder + "/" + fileName;
  // The temporary lies in the target's own folder, so the final move is a rename within one
  // folder.
  const std::string temporary = folder + "/" + TemporaryName(fileName);
  bool written;
  {
    std::ofstream out(vbus::FsPath(temporary), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closing flushes the buffered bytes, so a late write error shows in fail() only after it. The
    // file must also be closed before it is moved.
    out.close();
    written = !out.fail();
  }
  if (!written || !vbus::MoveOver(temporary, target)) {
    std::filesystem::remove(vbus::FsPath(temporary), error);
    return false;
  }
  return true;
}

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(vbus::FsPath(path), error);
}

// Each round consumes at least one byte, so the loop ends. For the bytes 'a', FF, 'b' the run
// shrinks to "a", FF becomes '?', and the next round takes "b".
std::u16string Utf8ToUtf16Lossy(std::string_view text) {
  std::u16string out;
  std::size_t start = 0;
  while (start < text.size()) {
    // Convert the longest valid run, then replace one byte.
    std::size_t end = text.size();
    std::optional<std::u16string> part;
    while (end > start && !(part = Utf8ToUtf16(text.substr(start, end - start)))) --end;
    if (part) out += *part;
    if (end < text.size()) {
      out += u'?';
      ++end;
    }
    start = end;
  }
  return out;
}

}  // namespace platform::vbus_registry
