// probe, beep and m1 scan through SORNCard (--library sorncard).
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "sorncard_api.h"

namespace cardstation {

int RunSornProbe(const Words& words) {
  const Args args = ParseArgs(words, {"--library"}, {});
  if (!args.ok || !args.positional.empty()) {
    std::fprintf(stderr, "usage: cardstation probe --library sorncard\n");
    return kExitUsage;
  }
  int exitCode = kExitOk;
  auto session = SornCardSession::Open(exitCode);
  if (!session) return exitCode;
  const int code = session->api().iOpen();
  if (code != 0) return Failed("the greeting beep", code, SornResultText);
  std::printf("reader found (SORNCard)\n");
  return kExitOk;
}

int RunSornBeep(const Words& words) {
  const Args args = ParseArgs(words, {"--library"}, {});
  const auto value = args.positional.empty() ? std::optional<long>(50)
                                             : ParseInt(args.positional[0], 0, 65535);
  if (!args.ok || args.positional.size() > 1 || !value) {
    std::fprintf(stderr, "usage: cardstation beep [VALUE 0-65535, default 50] --library sorncard\n");
    return kExitUsage;
  }
  int exitCode = kExitOk;
  auto session = SornCardSession::Open(exitCode);
  if (!session) return exitCode;
  const int code = session->api().iBeep(static_cast<int>(*value));
  if (code != 0) return Failed("beep", code, SornResultText);
  std::printf("beep sent (SORNCard)\n");
  return kExitOk;
}

int RunSornM1(const Words& words) {
  const Args args = ParseArgs(words, {"--library"}, {});
  if (!args.ok || args.positional.size() != 1 || args.positional[0] != "scan") {
    std::fprintf(stderr,
                 "usage: cardstation m1 scan --library sorncard\n"
                 "       (bit ranges through SORNCard: cardstation bits ...)\n");
    return kExitUsage;
  }
  int exitCode = kExitOk;
  auto session = SornCardSession::Open(exitCode);
  if (!session) return exitCode;
  const int code = session->api().iScanCard();
  if (code != 0) return Failed("card scan", code, SornResultText);
  unsigned char info[16] = {};
  session->api().iDevice(info);
  std::printf("card found (SORNCard)\ndevice information: %s\n", Hex(info, sizeof info).c_str());
  return kExitOk;
}

}  // namespace cardstation
