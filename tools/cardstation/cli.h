// Small helpers shared by the tool's commands: argument parsing, numbers and hex in
// and out, help and usage errors, result texts, exit codes. Every command keeps to the
// same conventions through these: "--opt value" and "--opt=value", -h/--help on
// standard output with exit 0, numbers in decimal or 0x hex with their range named when
// wrong, hex with or without spaces or colons between bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace cardstation {

// Exit codes of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;      // an operation returned a failure code
constexpr int kExitUsage = 2;
constexpr int kExitNoLibrary = 3;   // the library cannot be loaded
constexpr int kExitNoReader = 4;    // no reader answers

using Bytes = std::vector<std::uint8_t>;

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // --name VALUE
  std::set<std::string> flags;                // --name
  bool ok = true;
  std::string error;
};

// `valued`: options that take a value ("--name VALUE" or "--name=VALUE"); `switches`:
// options without one. A word "--" ends the options: every word after it is positional.
Args ParseArgs(const std::vector<std::string>& words, const std::set<std::string>& valued,
               const std::set<std::string>& switches);

// True when the words ask for help: "-h" or "--help" among the options, or "help" first.
bool WantsHelp(const std::vector<std::string>& words);
// Help asked for: `usage` on standard output; returns kExitOk.
int ShowUsage(const char* usage);
// "cardstation: <what>" and `usage` on standard error; returns kExitUsage.
int UsageError(const std::string& what, const char* usage);

// Hex bytes, two digits each, either case, with any spaces, tabs or colons between bytes
// ("00A40400", "00 a4 04 00", "00:A4:04:00"); nullopt for anything else, such as a
// separator inside a byte or an odd digit count.
std::optional<Bytes> ParseHex(const std::string& text);
// ParseHex with a length of `min` to `max` bytes; on failure `error` names the argument,
// the length wanted and the text given.
std::optional<Bytes> ParseHexArg(const std::string& name, const std::string& text,
                                 std::size_t min, std::size_t max, std::string& error);
// "00A40400": the compact form (serial numbers, status records).
std::string Hex(const std::uint8_t* data, std::size_t length);
inline std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }
// "00 A4 04 00": the spaced form of card data and APDUs.
std::string SpacedHex(const std::uint8_t* data, std::size_t length);
inline std::string SpacedHex(const Bytes& bytes) { return SpacedHex(bytes.data(), bytes.size()); }
// An APDU response as "< DATA" and its status word apart as "SW 90 00"; false (with a
// message) when it is too short to hold one.
bool PrintResponse(const std::uint8_t* data, std::size_t length);

// A number in decimal, or in hex after 0x, never octal ("010" is ten), from min to max.
std::optional<long> ParseInt(const std::string& text, long min, long max);
// ParseInt whose failure `error` names the argument and its range:
// "BLOCK must be a number from 0 to 63, not '99'".
std::optional<long> ParseNumberArg(const std::string& name, const std::string& text, long min,
                                   long max, std::string& error);
// ParseInt limited to the values listed: "--mode must be 0, 2 or 3, not '1'".
std::optional<long> ParseChoiceArg(const std::string& name, const std::string& text,
                                   std::initializer_list<long> allowed, std::string& error);

// Option `name` through ParseHexArg; when it is not given, "NAME HEX is required".
std::optional<Bytes> HexOption(const Args& args, const std::string& name, std::size_t min,
                               std::size_t max, std::string& error);
// Option `name` through ParseNumberArg, `fallback` when it is not given; without a
// fallback a missing option is an error ("--area N is required").
std::optional<long> NumberOption(const Args& args, const std::string& name,
                                 std::optional<long> fallback, long min, long max,
                                 std::string& error);
// "1 byte", "2 bytes": a count with its noun.
std::string Count(long long count, const std::string& noun);

// "m1 dump takes 1 operand, not 0".
std::string OperandCountError(const std::string& command, std::size_t wanted, std::size_t given);

// When CARDSTATION_VBUS names a folder that does not exist, says so on standard error:
// no simulated device can answer there.
void ReportMissingBusFolder();

// -v: the libraries' traffic trace (hex of every report) on standard error, through
// CARDSTATION_DEBUG; call before the first library is loaded.
void EnableTrafficTrace();

struct KnownResult {
  int code;
  const char* text;
};

// Writes the bytes as the whole file; on failure prints "cardstation: cannot write FILE:
// <the system's reason>" and returns false.
bool WriteWholeFile(const std::string& file, std::span<const std::uint8_t> bytes);

// The whole file; false with `error` "cannot read <what>FILE: <the system's reason>"
// (`what` such as "the script ").
bool ReadWholeFile(const std::string& file, Bytes& content, std::string& error,
                   const std::string& what = "");

// "<code> (<text>)" when `known` lists the code, else nullopt.
std::optional<std::string> KnownResultText(int code, std::span<const KnownResult> known);

// "17 (no answer from the reader within 3 s)" and the like.
std::string ResultText(int code);

// Each command family words its library's result codes its own way.
using ResultTexts = std::string (*)(int code);

// Prints "cardstation: <what> failed: <texts(code)>" and returns the exit code for it.
int Failed(const std::string& what, int code, ResultTexts texts = ResultText);

}  // namespace cardstation
