// Small helpers shared by the tool's commands: argument parsing, hex, result texts,
// exit codes.
#pragma once

#include <cstdint>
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

// `valued`: options that take a value; `switches`: options without one.
Args ParseArgs(const std::vector<std::string>& words, const std::set<std::string>& valued,
               const std::set<std::string>& switches);

std::optional<Bytes> ParseHex(const std::string& text);
std::string Hex(const std::uint8_t* data, std::size_t length);
inline std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }
// A number in decimal or, after "0x", in hex (never octal: "010" is ten); nullopt for
// anything else or a value outside min..max.
std::optional<long> ParseInt(const std::string& text, long min, long max);

struct KnownResult {
  int code;
  const char* text;
};

// Writes the bytes as the whole file; on failure prints "cardstation: cannot write FILE"
// and returns false.
bool WriteWholeFile(const std::string& file, std::span<const std::uint8_t> bytes);

// "<code> (<text>)" when `known` lists the code, else nullopt.
std::optional<std::string> KnownResultText(int code, std::span<const KnownResult> known);

// "17 (no answer from the reader within 3 s)" and the like.
std::string ResultText(int code);

// Each command family words its library's result codes its own way.
using ResultTexts = std::string (*)(int code);

// Prints "cardstation: <what> failed: <texts(code)>" and returns the exit code for it.
int Failed(const std::string& what, int code, ResultTexts texts = ResultText);

}  // namespace cardstation
