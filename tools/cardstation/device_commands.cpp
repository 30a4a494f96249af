// probe, beep, led: the reader itself, through Corvex or Marlex.
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "commands.h"
#include "marlex_api.h"
#include "reader_session.h"
#include "sorncard_api.h"

namespace cardstation {

namespace {

constexpr const char* kProbeUsage =
    "usage: cardstation probe [--library corvex|marlex|sorncard]\n"
    "Opens the reader through Corvex (default) or Marlex and prints its firmware version\n"
    "(with Corvex also the 30-byte status record); through SORNCard it probes for a reader,\n"
    "greets it with a beep and names the reader chosen (the HID reader, else the CH375\n"
    "reader). Exit 4 when no reader answers.\n";
constexpr const char* kBeepUsage =
    "usage: cardstation beep [VALUE] [--library corvex|marlex|sorncard]\n"
    "Sounds the reader's beeper; VALUE 0-65535, default 50.\n";
constexpr const char* kLedUsage =
    "usage: cardstation led on|off\n"
    "Switches the reader's LED.\n";

// True means "leave the Corvex path", which covers two cases: marlex was chosen, or the value is
// unknown and exitCode has become kExitUsage. Callers must therefore check exitCode inside the
// true branch before opening anything. With no option, or with corvex, the result is false and
// exitCode is untouched.
bool WantsMarlex(const Args& args, int& exitCode) {
  const auto it = args.values.find("--library");
  if (it == args.values.end() || it->second == "corvex") return false;
  if (it->second != "marlex") {
    std::fprintf(stderr, "cardstation: --library must be corvex, marlex or sorncard, not '%s'\n", it->second.c_str());
    exitCode = kExitUsage;
  }
  return true;
}

// Marlex: open a session, run `body`, close it.
template <typename Body>
int WithMarlex(Body body) {
  std::string error;
  const auto api = LoadMarlex(error);
  if (!api) {
    std::fprintf(stderr, "cardstation: %s\n", error.c_str());
    return kExitNoLibrary;
  }
  MarlexSession session = api->OpenUsb();
  // A null session ends here, before the body and without a CloseUsb call.
  if (!session) {
    std::fprintf(stderr, "cardstation: no reader answers (Marlex OpenUsb gave no session)\n");
    return kExitNoReader;
  }
  const int exitCode = body(*api, session);
  api->CloseUsb(session);
  return exitCode;
}

}  // namespace

int RunProbe(const Words& words) {
  if (WantsHelp(words)) return ShowUsage(kProbeUsage);
  const Args args = ParseArgs(words, {"--library"}, {});
  if (!args.ok) return UsageError(args.error, kProbeUsage);
  if (!args.positional.empty()) return UsageError("probe takes no operands", kProbeUsage);
  // This has to come before WantsMarlex, which knows only corvex and marlex and would turn
  // sorncard into a usage error.
  if (WantsSornCard(words)) return RunSornProbe();
  int exitCode = kExitOk;
  if (WantsMarlex(args, exitCode)) {
    if (exitCode != kExitOk) return exitCode;
    return WithMarlex([](const MarlexApi& api, MarlexSession session) {
      char version[23] = {};
      const int code = api.getFirmwareVersion(session, version);
      if (code != 0) {
        Failed("reading the firmware version", code);
        // Code 17 becomes the no-reader exit and any other nonzero code a plain failure, the same
        // mapping as on the Corvex path below.
        return code == 17 ? kExitNoReader : kExitFailed;
      }
      std::printf("reader found (Marlex)\nfirmware version: %s\n", version);
      return kExitOk;
    });
  }
  auto session = ReaderSession::Open(exitCode);
  if (!session) return exitCode;
  unsigned char record[30] = {};
  const int code = session->api().ReadStatus(record);
  if (code != 0) {
    Failed("reading the status record", code);
    return code == 17 ? kExitNoReader : kExitFailed;
  }
  char version[23] = {};
  // The 22 bytes run from 8 to 29, the end of the 30-byte record. The 23rd byte of version stays
  // zero, so the text printed with %s ends even if the record holds no zero there.
  std::memcpy(version, record + 8, 22);  // text from byte 8 up to its first zero
  std::printf("reader found (Corvex)\nfirmware version: %s\nstatus record: %s\n", version,
              SpacedHex(record, sizeof record).c_str());
  return kExitOk;
}

int RunBeep(const Words& words) {
  if (WantsHelp(words)) return ShowUsage(kBeepUsage);
  const Args args = ParseArgs(words, {"--library"}, {});
  if (!args.ok) return UsageError(args.error, kBeepUsage);
  if (args.positional.size() > 1) return UsageError("beep takes one VALUE at most", kBeepUsage);
  std::string error;
  // The number is checked before any library is chosen, so 70000 is a usage error whichever reader
  // library was asked for. The upper bound of 65535 also keeps the later casts from long to int
  // lossless.
  const auto value = args.positional.empty()
                         ? std::optional<long>(50)
                         : ParseNumberArg("VALUE", args.positional[0], 0, 65535, error);
  if (!value) return UsageError(error, kBeepUsage);
  if (WantsSornCard(words)) return RunSornBeep(*value);
  int exitCode = kExitOk;
  if (WantsMarlex(args, exitCode)) {
    if (exitCode != kExitOk) return exitCode;
    return WithMarlex([&](const MarlexApi& api, MarlexSession session) {
      const int code = api.Beeps(session, static_cast<int>(*value));
      if (code != 0) return Failed("beep", code);
      std::printf("beep sent (Marlex)\n");
      return kExitOk;
    });
  }
  auto session = ReaderSession::Open(exitCode);
  if (!session) return exitCode;
  const int code = session->api().Beeps(static_cast<int>(*value));
  if (code != 0) return Failed("beep", code);
  std::printf("beep sent\n");
  return kExitOk;
}

int RunLed(const Words& words) {
  if (WantsHelp(words)) return ShowUsage(kLedUsage);
  // Exactly one word is accepted and no options are parsed, so "led on --library marlex" (three
  // words) is a usage error; the LED is switched through ReaderSession only.
  if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) {
    return UsageError("led takes on or off", kLedUsage);
  }
  int exitCode = kExitOk;
  auto session = ReaderSession::Open(exitCode);
  if (!session) return exitCode;
  // The check above leaves only two words, so whatever is not "on" here is "off" and sends 0.
  const int code = session->api().LED_Control(words[0] == "on" ? 1 : 0);
  if (code != 0) return Failed("LED", code);
  std::printf("LED %s\n", words[0].c_str());
  return kExitOk;
}

}  // namespace cardstation
