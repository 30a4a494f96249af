// probe, beep and m1 scan through SORNCard (--library sorncard), their arguments checked.
#include <cstdio>
#include <string>

#include "cli.h"
#include "commands.h"
#include "sorncard_api.h"

namespace cardstation {

namespace {

constexpr char kM1Usage[] =
    "usage: cardstation m1 scan --library sorncard\n"
    "SORNCard's card scan; prints the device information block. Bit ranges through\n"
    "SORNCard: cardstation bits --help.\n";

}  // namespace

int RunSornProbe() {
  int exitCode = kExitOk;
  auto session = SornCardSession::Open(exitCode);
  if (!session) return exitCode;
  const int code = session->api().iOpen();
  if (code != 0) return Failed("the greeting beep", code, SornResultText);
  // Which reader the probe chose: iWriteY, HID-only, does nothing but close the HID link
  // (as the session's end does anyway) and gives 255 with the CH375 reader.
  const bool ch375 = session->api().iWriteY(0, 0, 0, 0, 0, 0) == SORNCARD_HID_ONLY;
  std::printf("reader found (SORNCard): the %s reader\n", ch375 ? "CH375" : "HID");
  return kExitOk;
}

int RunSornBeep(long value) {
  int exitCode = kExitOk;
  auto session = SornCardSession::Open(exitCode);
  if (!session) return exitCode;
  const int code = session->api().iBeep(static_cast<int>(value));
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
