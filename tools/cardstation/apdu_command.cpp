// apdu: command APDUs to the contactless card or a PSAM, several in one session, from
// the command line or a script file.
#include <cstdio>
#include <sstream>

#include "cli.h"
#include "commands.h"
#include "reader_session.h"

namespace cardstation {

namespace {

constexpr const char* kUsage =
    "usage: cardstation apdu [--rf | --psam SLOT] APDU [APDU ...]\n"
    "       cardstation apdu [--rf | --psam SLOT] --script FILE\n"
    "Activates the contactless card (--rf, the default) or resets the PSAM in SLOT\n"
    "(0-255), then sends each APDU in turn in the same session, so a SELECT and a READ\n"
    "BINARY can follow each other. An APDU is 4 to 255 bytes of hex; quote one with\n"
    "spaces (\"00 A4 00 00 02 3F 00\"). A script holds one APDU a line; blank lines and\n"
    "lines starting with # are skipped. Each answer is printed as \"< DATA\" and \"SW xx xx\".\n"
    "Stops at the first APDU the reader cannot exchange (exit 1); a card's error status\n"
    "word is an answer like any other.\n";

// Four bytes is the shortest command, the header CLA INS P1 P2 alone.
constexpr std::size_t kMinApdu = 4;
constexpr std::size_t kMaxApdu = 255;

struct Apdu {
  std::string where;  // "APDU 2" or "FILE:7", for messages
  Bytes bytes;
};

// The script's APDUs; false with `error` set at the first bad line.
bool ReadScript(const std::string& file, std::vector<Apdu>& apdus, std::string& error) {
  Bytes content;
  if (!ReadWholeFile(file, content, error, "the script ")) return false;
  std::istringstream in(std::string(content.begin(), content.end()));
  std::string line;
  // Counts skipped lines too, so the number in a message is the line an editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    // getline drops only the newline. In a file with CRLF endings a blank line would still hold
    // the carriage return and be parsed as hex instead of skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::string where = file + ":" + std::to_string(number);
    const auto bytes = ParseHexArg(where, line.substr(start), kMinApdu, kMaxApdu, error);
    if (!bytes) return false;
    apdus.push_back({where, *bytes});
  }
  // A script of nothing but blanks and comments is an error, so the reader is not opened for no
  // work.
  if (apdus.empty()) {
    error = "the script " + file + " holds no APDU";
    return false;
  }
  return true;
}

}  // namespace

// Works in two phases: first the whole input is parsed and checked, then the reader is opened. A
// typing error in the third APDU therefore stops the run before the first is sent.
int RunApdu(const Words& words) {
  if (WantsHelp(words)) return ShowUsage(kUsage);
  const Args args = ParseArgs(words, {"--psam", "--script"}, {"--rf"});
  if (!args.ok) return UsageError(args.error, kUsage);
  const bool psam = args.values.count("--psam") != 0;
  if (psam && args.flags.count("--rf") != 0) return UsageError("--rf or --psam, not both", kUsage);
  std::string error;
  std::optional<long> slot;
  // The slot is parsed only with --psam, so it has a value whenever the PSAM branch below
  // dereferences it.
  if (psam && !(slot = ParseNumberArg("SLOT", args.values.at("--psam"), 0, 255, error))) {
    return UsageError(error, kUsage);
  }
  std::vector<Apdu> apdus;
  if (const auto script = args.values.find("--script"); script != args.values.end()) {
    if (!args.positional.empty()) return UsageError("APDUs or --script FILE, not both", kUsage);
    if (!ReadScript(script->second, apdus, error)) return UsageError(error, kUsage);
  } else {
    if (args.positional.empty()) return UsageError("no APDU given", kUsage);
    for (std::size_t i = 0; i < args.positional.size(); ++i) {
      const std::string where = "APDU " + std::to_string(i + 1);
      const auto bytes = ParseHexArg(where, args.positional[i], kMinApdu, kMaxApdu, error);
      if (!bytes) return UsageError(error, kUsage);
      apdus.push_back({where, *bytes});
    }
  }

  int exitCode = kExitOk;
  // On failure Open leaves the exit code to return in its argument.
  auto session = ReaderSession::Open(exitCode);
  if (!session) return exitCode;
  const CorvexApi& api = session->api();
  unsigned char length = 0;
  // Lengths come back in an unsigned char, at most 255, so 256 bytes hold the longest answer that
  // can be reported.
  unsigned char buffer[256] = {};
  int code;
  if (psam) {
    const int s = static_cast<int>(*slot);
    if ((code = api.PSAM_Select(s)) != 0) return Failed("PSAM slot select", code);
    if ((code = api.PSAM_RATS(s, &length, buffer)) != 0) return Failed("PSAM reset", code);
    std::printf("PSAM %d reset answer: %s\n", s, SpacedHex(buffer, length).c_str());
  } else {
    if ((code = api.RF_SC_RATS(&length, buffer)) != 0) return Failed("card activation", code);
    std::printf("card activation answer: %s\n", SpacedHex(buffer, length).c_str());
  }
  for (const Apdu& apdu : apdus) {
    std::printf("> %s\n", SpacedHex(apdu.bytes).c_str());
    // Cleared so that a length from the previous answer cannot pass for this one's.
    length = 0;
    const int n = static_cast<int>(apdu.bytes.size());
    code = psam ? api.PSAM_SendData(n, apdu.bytes.data(), &length, buffer)
                : api.RF_SC_SendData(n, apdu.bytes.data(), &length, buffer);
    // A nonzero code means the exchange itself failed. A card's error status word arrives in the
    // buffer with code 0 and does not stop the loop here.
    if (code != 0) return Failed(apdu.where, code);
    if (!PrintResponse(buffer, length)) return kExitFailed;
  }
  return kExitOk;
}

}  // namespace cardstation
