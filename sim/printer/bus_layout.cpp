/*
 * Turns queue names and slot numbers into the paths, identifiers and byte records a simulated
 * printer queue needs on the bus. A name should pass QueueNameProblem before it goes into a path,
 * as the path functions do no checks themselves. The slot number ties UsbEntryName, LocationText
 * and InstanceId together, so their formats must change together. Device modes are built and read
 * as little-endian words at fixed offsets.
 */
#include "bus_layout.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "utf16.h"
#include "util/files.h"

namespace sim::printer::layout {
namespace {

// A socket path must fit sockaddr_un's 108 bytes; leave room for the bus folder.
constexpr std::size_t kMaxQueueName = 64;

// Low byte first: 0x0401 is stored as 01 04. The caller must make sure that at + 1 lies inside the
// vector.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned value) {
  b[at] = static_cast<std::uint8_t>(value & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value) {
  Put16(b, at, value & 0xFFFF);
  Put16(b, at + 2, value >> 16);
}
unsigned Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<unsigned>(b[at] | (b[at + 1] << 8));
}

}  // namespace

std::string QueueNameProblem(std::string_view name) {
  if (name.empty()) return "empty queue name";
  if (name == "." || name == "..") return "queue name is a path step";
  if (name.size() > kMaxQueueName) return "queue name longer than 64 bytes";
  for (const char ch : name) {
    // Where char is signed, the bytes of non-ASCII UTF-8 letters are negative and would count as
    // below 0x20; the cast lets them through.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
      return "queue name holds a separator or control character";
    }
  }
  return {};
}

// Keeps the queue's letter case, unlike RegistryQueueKey, which lower-cases it.
std::filesystem::path QueueDir(const std::filesystem::path& bus, std::string_view queue) {
  return bus / "printers" / std::string(queue);
}

std::filesystem::path RegistryPrintersKey(const std::filesystem::path& bus) {
  return bus / "registry" / "hklm" / "system" / "currentcontrolset" / "control" / "print" /
         "printers";
}

std::filesystem::path RegistryQueueKey(const std::filesystem::path& bus, std::string_view queue) {
  return RegistryPrintersKey(bus) / KeyComponent(queue);
}

std::filesystem::path UsbDir(const std::filesystem::path& bus) { return bus / "usbprint"; }

std::string KeyComponent(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Two hex digits per byte, low byte of each unit first: "Port" becomes "50006f0072007400". Hex
// digits keep the file name valid whatever characters the value name holds.
std::string ValueFileName(std::string_view valueName) {
  std::string out;
  char hex[3];
  for (const std::uint8_t byte : Utf16LeBytes(Utf8ToUtf16(valueName), false)) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    out += hex;
  }
  return out;
}

std::vector<std::uint8_t> RegistryString(std::string_view text) {
  return Utf16LeBytes(Utf8ToUtf16(text), true);
}

std::string UsbEntryName(int slot) {
  char name[16];
  std::snprintf(name, sizeof name, "usb%03d", slot + 1);
  return name;
}

std::string LocationText(int slot) {
  char text[32];
  std::snprintf(text, sizeof text, "Port_#%04d.Hub_#0001", slot + 1);
  return text;
}

// Walks back from the end and stops at the first other character, so "a b  " becomes "a b__" and
// the inner space stays.
std::string TrailingSpacesToUnderscores(std::string text) {
  for (auto it = text.rbegin(); it != text.rend() && *it == ' '; ++it) *it = '_';
  return text;
}

// Slot 0 lists no location text. Slot 2 ends in
// "USB003&Port_#0001.Hub_#0001&Port_#0002.Hub_#0001", so devices 1 and 2 are skipped and its own,
// Port_#0003, is the first that does not occur.
std::string InstanceId(int slot, const PrinterModel& model) {
  char head[64];
  std::snprintf(head, sizeof head, "USBPRINT\\SIMCARDPRINTER%d\\7&2C1D0E&0&USB%03d", model.code,
                slot + 1);
  std::string id = head;
  for (int lower = 0; lower < slot; ++lower) {
    id += '&';
    id += TrailingSpacesToUnderscores(LocationText(lower));
  }
  return id;
}

std::vector<std::uint8_t> DefaultDevMode(std::string_view queue, const PrinterModel& model) {
  // 236 bytes, all zero at first; fields not set below stay zero and are not flagged at offset 72.
  std::vector<std::uint8_t> dm(kDevModeSize + kDriverExtra, 0);
  std::u16string name = Utf8ToUtf16(queue);
  if (name.size() > 31) name.resize(31);  // dmDeviceName holds 32 units with its zero
  for (std::size_t i = 0; i < name.size(); ++i) Put16(dm, i * 2, name[i]);
  Put16(dm, 64, 0x0401);                          // dmSpecVersion
  Put16(dm, 66, static_cast<unsigned>(model.code));  // dmDriverVersion
  Put16(dm, 68, kDevModeSize);                    // dmSize
  Put16(dm, 70, kDriverExtra);                    // dmDriverExtra
  // The flags add up to 0x1901, stored as 01 19 00 00. They tell a reader which fields hold
  // values, so a field set here needs its flag as well.
  Put32(dm, 72, 0x0001 | 0x0100 | 0x0800 | 0x1000);  // orientation, copies, colour, duplex
  Put16(dm, 76, 2);                               // landscape: cards lie wide
  Put16(dm, 86, 1);                               // one copy
  Put16(dm, 92, 2);                               // colour
  Put16(dm, 94, 1);                               // simplex
  // Driver-private part: a signature, then the duplex word (0 = one side).
  const std::size_t priv = kDevModeSize;
  dm[priv + 0] = 'S';
  dm[priv + 1] = 'C';
  dm[priv + 2] = 'P';
  dm[priv + 3] = 1;
  Put16(dm, priv + kPrivateDuplexOffset, 0);
  return dm;
}

std::optional<int> DuplexWord(const std::vector<std::uint8_t>& devmode) {
  // 72 bytes are enough to read both size words, at 68 and 70.
  if (devmode.size() < 72) return std::nullopt;
  const std::size_t size = Get16(devmode, 68);
  const std::size_t extra = Get16(devmode, 70);
  // Goes by the record's own dmSize rather than kDevModeSize. With size 220, the extra part must
  // be at least 6 bytes and the record at least 226, and the word is read at 224.
  if (extra < kPrivateDuplexOffset + 2 || devmode.size() < size + kPrivateDuplexOffset + 2) {
    return std::nullopt;
  }
  return static_cast<int>(Get16(devmode, size + kPrivateDuplexOffset));
}

bool WriteFileAtomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                     std::string& error) {
  // The sim:: prefix matters: without it this function would call itself.
  return sim::WriteFileAtomic(path, bytes, error);
}

// An empty file gives an empty vector; nullopt means it could not be opened.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace sim::printer::layout
