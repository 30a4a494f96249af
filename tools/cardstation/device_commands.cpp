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

bool WantsMarlex(const Args& args, int& exitCode) {
  const auto it = args.values.find("--library");
  if (it == args.values.end() || it->second == "corvex") return false;
  if (it->second != "marlex") {
    std::fprintf(stderr, "cardstation: --library corvex|marlex|sorncard\n");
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
  if (WantsSornCard(words)) return RunSornProbe(words);
  const Args args = ParseArgs(words, {"--library"}, {});
  if (!args.ok || !args.positional.empty()) {
    std::fprintf(stderr, "usage: cardstation probe [--library corvex|marlex]\n");
    return kExitUsage;
  }
  int exitCode = kExitOk;
  if (WantsMarlex(args, exitCode)) {
    if (exitCode != kExitOk) return exitCode;
    return WithMarlex([](const MarlexApi& api, MarlexSession session) {
      char version[23] = {};
      const int code = api.getFirmwareVersion(session, version);
      if (code != 0) {
        Failed("reading the firmware version", code);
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
  std::memcpy(version, record + 8, 22);  // text from byte 8 up to its first zero
  std::printf("reader found (Corvex)\nfirmware version: %s\nstatus record: %s\n", version,
              Hex(record, sizeof record).c_str());
  return kExitOk;
}

int RunBeep(const Words& words) {
  if (WantsSornCard(words)) return RunSornBeep(words);
  const Args args = ParseArgs(words, {"--library"}, {});
  const auto value = args.positional.empty() ? std::optional<long>(50)
                                             : ParseInt(args.positional[0], 0, 65535);
  if (!args.ok || args.positional.size() > 1 || !value) {
    std::fprintf(stderr, "usage: cardstation beep [VALUE 0-65535, default 50] [--library corvex|marlex]\n");
    return kExitUsage;
  }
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
  if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) {
    std::fprintf(stderr, "usage: cardstation led on|off\n");
    return kExitUsage;
  }
  int exitCode = kExitOk;
  auto session = ReaderSession::Open(exitCode);
  if (!session) return exitCode;
  const int code = session->api().LED_Control(words[0] == "on" ? 1 : 0);
  if (code != 0) return Failed("LED", code);
  std::printf("LED %s\n", words[0].c_str());
  return kExitOk;
}

}  // namespace cardstation
