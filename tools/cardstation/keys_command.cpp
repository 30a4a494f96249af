// keys change: rewrites a sector trailer through SORNCard.
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "m1_keys.h"
#include "sorncard_api.h"

namespace cardstation {

namespace {

constexpr char kUsage[] =
    "usage: cardstation keys change SECTOR --auth HEX [--auth-b] --mode 0|2|3\n"
    "           --key-a HEX [--key-b HEX] [--access HEX [--force]]\n"
    "SECTOR 0-15. Mode 3: new key A, access bytes (4) and key B; mode 2: new keys A and B,\n"
    "the card's access bytes kept; mode 0: new key A only. Keys are 6 bytes of hex. --auth\n"
    "is the key that opens the sector now (key A, or key B with --auth-b). Access bits whose\n"
    "inverted copies disagree would block the sector for good: refused unless --force.\n";

}  // namespace

// Everything on the command line is checked before the card session is opened, so a malformed
// command ends as a usage error without reaching the card. Once the session is open, a single call
// does the whole change.
int RunKeys(const Words& words) {
  if (WantsHelp(words)) return ShowUsage(kUsage);
  const Args args =
      ParseArgs(words, {"--auth", "--mode", "--key-a", "--key-b", "--access", "--library"},
                {"--auth-b", "--force"});
  if (!args.ok) return UsageError(args.error, kUsage);
  // The option may be left out, but any value other than sorncard is refused, since this command
  // has no other library to go through.
  if (const auto library = args.values.find("--library");
      library != args.values.end() && library->second != "sorncard") {
    return UsageError("--library must be sorncard, not '" + library->second + "'", kUsage);
  }
  const auto& pos = args.positional;
  if (pos.empty()) return UsageError("keys needs a verb: change", kUsage);
  if (pos[0] != "change") return UsageError("unknown keys verb " + pos[0], kUsage);
  if (pos.size() != 2) return UsageError(OperandCountError("keys change", 1, pos.size() - 1), kUsage);
  std::string error;
  const auto sector = ParseNumberArg("SECTOR", pos[1], 0, 15, error);
  if (!sector) return UsageError(error, kUsage);
  const auto modeText = args.values.find("--mode");
  if (modeText == args.values.end()) return UsageError("--mode 0|2|3 is required", kUsage);
  const auto mode = ParseChoiceArg("--mode", modeText->second, {0, 2, 3}, error);
  if (!mode) return UsageError(error, kUsage);
  const auto auth = HexOption(args, "--auth", 6, 6, error);
  if (!auth) return UsageError(error, kUsage);
  const auto keyA = HexOption(args, "--key-a", 6, 6, error);
  if (!keyA) return UsageError(error, kUsage);
  // Key B and the access bytes: required by the modes that write them, checked wherever given.
  std::optional<Bytes> keyB, access;
  // A key B given with mode 0 is still parsed, so a malformed one is refused there too. It then
  // goes to the library along with the mode.
  if (args.values.count("--key-b")) {
    if (!(keyB = HexOption(args, "--key-b", 6, 6, error))) return UsageError(error, kUsage);
  } else if (*mode != 0) {
    return UsageError("--key-b HEX is required with --mode 2 or 3", kUsage);
  }
  if (args.values.count("--access")) {
    if (!(access = HexOption(args, "--access", 4, 4, error))) return UsageError(error, kUsage);
    // The check reads the first three of the four access bytes, and the message shows the same
    // three; the fourth is passed on unchecked. For example FF 07 80 69 passes, while FF 07 00 69
    // needs --force. The check applies in every mode where --access is given.
    if (!AccessBitsConsistent(access->data()) && !args.flags.count("--force")) {
      return UsageError("--access " + SpacedHex(access->data(), 3) +
                            " has inconsistent access bits: they disagree with their inverted copies "
                            "and would block sector " + pos[1] + " for good. Add --force to write them.",
                        kUsage);
    }
  } else if (*mode == 3) {
    return UsageError("--access HEX is required with --mode 3", kUsage);
  }
  int exitCode = kExitOk;
  // On failure the session is null and exitCode holds what the command returns.
  auto session = SornCardSession::OpenWithCard(exitCode);
  if (!session) return exitCode;
  const SornCardApi& api = session->api();
  // iChangePwdEx: key select 0 authenticates with key B, any other value with key A.
  const int code = api.iChangePwdEx(keyA->data(), access ? access->data() : nullptr,
                                    keyB ? keyB->data() : nullptr, auth->data(),
                                    static_cast<int>(*sector),
                                    args.flags.count("--auth-b") ? 0 : 1,
                                    static_cast<int>(*mode));
  // SornResultText is passed because the code comes from this library; the m1 commands call Failed
  // without it for Corvex codes.
  if (code != 0) return Failed("changing the keys of sector " + pos[1], code, SornResultText);
  std::printf("sector %ld trailer rewritten (mode %ld)\n", *sector, *mode);
  return kExitOk;
}

}  // namespace cardstation
