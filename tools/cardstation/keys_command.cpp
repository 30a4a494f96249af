// keys change: rewrites a sector trailer through SORNCard.
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "sorncard_api.h"

namespace cardstation {

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: cardstation keys change SECTOR --auth HEX [--auth-b] --mode 0|2|3\n"
               "           --key-a HEX [--key-b HEX] [--access HEX]\n"
               "  mode 3: new key A, access bytes (4) and key B; mode 2: new keys A and B,\n"
               "  the card's access bytes kept; mode 0: new key A only. --auth is the key\n"
               "  that opens the sector now (key A, or key B with --auth-b).\n");
}

std::optional<Bytes> HexOf(const Args& args, const char* name, std::size_t size) {
  const auto it = args.values.find(name);
  if (it == args.values.end()) return std::nullopt;
  auto bytes = ParseHex(it->second);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

}  // namespace

int RunKeys(const Words& words) {
  const Args args =
      ParseArgs(words, {"--auth", "--mode", "--key-a", "--key-b", "--access", "--library"},
                {"--auth-b"});
  const auto& pos = args.positional;
  // -1 where a number is missing or out of range.
  auto number = [](std::optional<long> parsed) { return parsed ? *parsed : -1L; };
  const long sectorNumber =
      pos.size() == 2 && pos[0] == "change" ? number(ParseInt(pos[1], 0, 15)) : -1;
  const auto modeText = args.values.find("--mode");
  const long modeNumber =
      modeText != args.values.end() ? number(ParseInt(modeText->second, 0, 3)) : -1;
  const auto auth = HexOf(args, "--auth", 6);
  const auto keyA = HexOf(args, "--key-a", 6);
  const auto keyB = HexOf(args, "--key-b", 6);
  const auto access = HexOf(args, "--access", 4);
  const bool valid = args.ok && sectorNumber >= 0 && modeNumber >= 0 && modeNumber != 1 && auth &&
                     keyA && (modeNumber == 0 || keyB) && (modeNumber != 3 || access);
  if (!valid) {
    Usage();
    return kExitUsage;
  }
  int exitCode = kExitOk;
  auto session = SornCardSession::OpenWithCard(exitCode);
  if (!session) return exitCode;
  const SornCardApi& api = session->api();
  // iChangePwdEx: key select 0 authenticates with key B, any other value with key A.
  const int code = api.iChangePwdEx(keyA->data(), access ? access->data() : nullptr,
                                    keyB ? keyB->data() : nullptr, auth->data(),
                                    static_cast<int>(sectorNumber),
                                    args.flags.count("--auth-b") ? 0 : 1,
                                    static_cast<int>(modeNumber));
  if (code != 0) return Failed("changing the keys of sector " + pos[1], code, SornResultText);
  std::printf("sector %ld trailer rewritten (mode %ld)\n", sectorNumber, modeNumber);
  return kExitOk;
}

}  // namespace cardstation
