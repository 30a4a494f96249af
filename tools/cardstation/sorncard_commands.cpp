// probe, beep and m1 scan through SORNCard (--library sorncard).
#include <cstdio>
#include <string>

#include "cli.h"
#include "commands.h"
#include "sorncard_api.h"

namespace cardstation {

namespace {

constexpr char kProbeUsage[] =
    "usage: cardstation probe --library sorncard\n"
    "Probes for a reader through SORNCard and greets it with a beep.\n";
constexpr char kBeepUsage[] =
    "usage: cardstation beep [VALUE] --library sorncard\n"
    "Sounds the reader's beeper through SORNCard; VALUE 0-65535, default 50.\n";
constexpr char kM1Usage[] =
    "usage: cardstation m1 scan --library sorncard\n"
    "SORNCard's card scan; prints the device information block. Bit ranges through\n"
    "SORNCard: cardstation bits --help.\n";

}  // namespace

int RunSornProbe(const Words& words) {
  if (WantsHelp(words)) return ShowUsage(kProbeUsage);
  const Args args = ParseArgs(words, {"--library"}, {});
  if (!args.ok) return UsageError(args.error, kProbeUsage);
  if (!args.positional.empty()) return UsageError("probe takes no operands", kProbeUsage);
  int exitCode = kExitOk;
  auto session = SornCardSession::Open(exitCode);
  if (!session) return exitCode;
  const int code = session->api().iOpen();
  if (code != 0) return Failed("the greeting beep", code, SornResultText);
  std::printf("reader found (SORNCard)\n");
  return kExitOk;
}

int RunSornBeep(const Words& words) {
  if (WantsHelp(words)) return ShowUsage(kBeepUsage);
  const Args args = ParseArgs(words, {"--library"}, {});
  if (!args.ok) return UsageError(args.error, kBeepUsage);
  if (args.positional.size() > 1) return UsageError("beep takes one VALUE at most", kBeepUsage);
  std::string error;
  const auto value = args.positional.empty()
                         ? std::optional<long>(50)
                         : ParseNumberArg("VALUE", args.positional[0], 0, 65535, error);
  if (!value) return UsageError(error, kBeepUsage);
  int exitCode = kExitOk;
  auto session = SornCardSession::Open(exitCode);
  if (!session) return exitCode;
  const int code = session->api().iBeep(static_cast<int>(*value));
  if (code != 0) return Failed("beep", code, SornResultText);
  std::printf("beep sent (SORNCard)\n");
  return kExitOk;
}

int RunSornM1(const Words& words) {
  if (WantsHelp(words)) return ShowUsage(kM1Usage);
  const Args args = ParseArgs(words, {"--library"}, {});
  if (!args.ok) return UsageError(args.error, kM1Usage);
  if (args.positional.size() != 1 || args.positional[0] != "scan") {
    return UsageError("only m1 scan goes through SORNCard (bit ranges: cardstation bits)", kM1Usage);
  }
  int exitCode = kExitOk;
  auto session = SornCardSession::Open(exitCode);
  if (!session) return exitCode;
  const int code = session->api().iScanCard();
  if (code != 0) return Failed("card scan", code, SornResultText);
  unsigned char info[16] = {};
  session->api().iDevice(info);
  std::printf("card found (SORNCard)\ndevice information: %s\n", SpacedHex(info, sizeof info).c_str());
  return kExitOk;
}

}  // namespace cardstation
