// apdu --psam SLOT HEX | apdu --rf HEX: one command APDU, its response printed.
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "reader_session.h"

namespace cardstation {

int RunApdu(const Words& words) {
  const Args args = ParseArgs(words, {"--psam"}, {"--rf"});
  const auto apdu = args.positional.size() == 1 ? ParseHex(args.positional[0]) : std::nullopt;
  const bool psam = args.values.count("--psam") != 0;
  const auto slot = psam ? ParseInt(args.values.at("--psam"), 0, 255) : std::nullopt;
  if (!args.ok || !apdu || apdu->size() < 4 || apdu->size() > 255 ||
      psam == (args.flags.count("--rf") != 0) || (psam && !slot)) {
    std::fprintf(stderr, "usage: cardstation apdu --psam SLOT HEX | apdu --rf HEX\n");
    return kExitUsage;
  }
  int exitCode = kExitOk;
  auto session = ReaderSession::Open(exitCode);
  if (!session) return exitCode;
  const CorvexApi& api = session->api();
  unsigned char length = 0;
  unsigned char buffer[256] = {};
  int code;
  if (psam) {
    const int s = static_cast<int>(*slot);
    if ((code = api.PSAM_Select(s)) != 0) return Failed("PSAM slot select", code);
    if ((code = api.PSAM_RATS(s, &length, buffer)) != 0) return Failed("PSAM reset", code);
    std::printf("PSAM %d reset answer: %s\n", s, Hex(buffer, length).c_str());
    code = api.PSAM_SendData(static_cast<int>(apdu->size()), apdu->data(), &length, buffer);
  } else {
    if ((code = api.RF_SC_RATS(&length, buffer)) != 0) return Failed("card activation", code);
    std::printf("card activation answer: %s\n", Hex(buffer, length).c_str());
    code = api.RF_SC_SendData(static_cast<int>(apdu->size()), apdu->data(), &length, buffer);
  }
  if (code != 0) return Failed("APDU", code);
  if (length < 2) {
    std::fprintf(stderr, "cardstation: answer of %u bytes has no status word\n", length);
    return kExitFailed;
  }
  std::printf("response: %s\nstatus word: %s\n", Hex(buffer, length - 2u).c_str(),
              Hex(buffer + length - 2, 2).c_str());
  return kExitOk;
}

}  // namespace cardstation
