// Where a queue's pieces live on the bus, and the files the spooler side reads.
//
// Matching a queue to its USB status device. The host walks usbprint/ in sorted entry
// order and takes the first device whose location text (trailing spaces turned into
// "_") does NOT occur in the queue's device instance id. So each queue gets a slot
// number for life; its device is entry "usbNNN" (NNN = slot + 1) with location text
// "Port_#NNNN.Hub_#0001", and its instance id carries the location texts of every lower
// slot. Walking the sorted entries, every device of a lower slot is skipped and the
// queue's own device is the first one left. Location texts have a fixed width and all
// begin "Port_#", so no text can occur inside another or straddle two.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printer_models.h"

namespace sim::printer::layout {

// Empty when `name` can be a queue: the folder printers/<name>/ and the registry key
// .../printers/<lower-cased name>/ must stay inside the bus, so no "/", "\", NUL or
// control character, not "." or "..", not empty, and short enough for a socket path.
std::string QueueNameProblem(std::string_view name);

std::filesystem::path QueueDir(const std::filesystem::path& bus, std::string_view queue);
// Where the cards a queue's printer let out are kept as pictures: printed/<name>/.
std::filesystem::path PrintedDir(const std::filesystem::path& bus, std::string_view queue);
std::filesystem::path RegistryPrintersKey(const std::filesystem::path& bus);
std::filesystem::path RegistryQueueKey(const std::filesystem::path& bus, std::string_view queue);
std::filesystem::path UsbDir(const std::filesystem::path& bus);

// Key names are case-insensitive; the bus stores them lower-cased (ASCII letters).
std::string KeyComponent(std::string_view name);
// File name of a registry value: lower-case hex of the name's UTF-16LE bytes.
std::string ValueFileName(std::string_view valueName);
// Registry string data: UTF-16LE with a terminating zero unit.
std::vector<std::uint8_t> RegistryString(std::string_view text);

std::string UsbEntryName(int slot);
std::string LocationText(int slot);
std::string TrailingSpacesToUnderscores(std::string text);
std::string InstanceId(int slot, const PrinterModel& model);

// DEVMODEW: dmSize at 68, dmDriverExtra at 70; the driver-private part follows the
// public part and holds the duplex word at its byte 4.
inline constexpr std::size_t kDevModeSize = 220;
inline constexpr std::size_t kDriverExtra = 16;
inline constexpr std::size_t kPrivateDuplexOffset = 4;
std::vector<std::uint8_t> DefaultDevMode(std::string_view queue, const PrinterModel& model);
// The duplex word of a device mode as the host may have written it back; nullopt when
// the record is too short for its own size fields.
std::optional<int> DuplexWord(const std::vector<std::uint8_t>& devmode);

// Writes through a temporary file and a rename, so readers never see half a file.
bool WriteFileAtomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                     std::string& error);
std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path);

}  // namespace sim::printer::layout
