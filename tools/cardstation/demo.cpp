// cardstation demo: one whole issuing run on the reader library's exports, then the
// printer part.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "cli.h"
#include "commands.h"
#include "printer_commands.h"
#include "printer_mag_commands.h"
#include "reader_session.h"

namespace cardstation {

namespace {

constexpr int kSteps = 9;
constexpr int kDataBlock = 4;   // sector 1
constexpr int kValueBlock = 5;
const unsigned char kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Runs one step: prints its title, then "ok" with details or the failure.
bool Step(int number, const char* title, const std::function<int(std::string&)>& body) {
  std::printf("[%d/%d] %-48s", number, kSteps, title);
  std::fflush(stdout);
  std::string detail;
  const int code = body(detail);
  if (code != 0) {
    std::printf("FAILED\n");
    std::fprintf(stderr, "cardstation: %s: %s%s%s\n", title, ResultText(code).c_str(),
                 detail.empty() ? "" : ": ", detail.c_str());
    return false;
  }
  std::printf("ok%s%s\n", detail.empty() ? "" : "  ", detail.c_str());
  return true;
}

// The response's status word must be 9000; a mismatch counts as failure code 1.
int RequireSw9000(const unsigned char* answer, unsigned char length, std::string& detail) {
  if (length < 2 || answer[length - 2] != 0x90 || answer[length - 1] != 0x00) {
    detail = "status word " + (length >= 2 ? Hex(answer + length - 2, 2) : std::string("missing"));
    return 1;
  }
  return 0;
}

}  // namespace

int RunDemo(const Words& words) {
  static constexpr const char* kUsage =
      "usage: cardstation demo\n"
      "A whole issuing run on the reader and the printer \"Card Printer A\": status, beep\n"
      "and LED, M1 card scan, authentication, a block and a value block, a PSAM challenge,\n"
      "a contactless SELECT, then printing and magnetic stripe encoding.\n";
  if (WantsHelp(words)) return ShowUsage(kUsage);
  if (!words.empty()) return UsageError("demo takes no arguments", kUsage);
  std::printf("card issuing demo\n");
  int exitCode = kExitOk;
  auto session = ReaderSession::Open(exitCode);
  if (!session) return exitCode;
  const CorvexApi& api = session->api();
  unsigned int serial = 0;

  const bool done =
      Step(1, "reader status and firmware version", [&](std::string& detail) {
        unsigned char record[30] = {};
        const int code = api.ReadStatus(record);
        char version[23] = {};
        std::memcpy(version, record + 8, 22);
        detail = std::string("firmware ") + version;
        return code;
      }) &&
      Step(2, "beep and LED on", [&](std::string&) {
        const int code = api.Beeps(50);
        return code != 0 ? code : api.LED_Control(1);
      }) &&
      Step(3, "scan for an M1 card", [&](std::string& detail) {
        const ScanResult scan = ScanCard(api);
        char text[32];
        std::snprintf(text, sizeof text, "serial %08X", scan.serial);
        detail = text;
        serial = scan.serial;
        return scan.code;
      }) &&
      Step(4, "authenticate sector 1 with the transport key", [&](std::string&) {
        return api.M1_DirectAuthKey(0, kDataBlock / 4, kTransportKey);
      }) &&
      Step(5, "write block 4 and read it back", [&](std::string& detail) {
        unsigned char data[16];
        std::memcpy(data, "ISSUED CARD 0001", 16);
        unsigned char back[16] = {};
        int code = api.M1_WriteCard(kDataBlock, data);
        if (code == 0) code = api.M1_ReadCard(kDataBlock, back);
        if (code == 0 && std::memcmp(data, back, 16) != 0) {
          detail = "read back " + Hex(back, 16);
          return 1;
        }
        detail = "\"ISSUED CARD 0001\"";
        return code;
      }) &&
      Step(6, "value block 5: 100 + 25 - 5", [&](std::string& detail) {
        int value = 0;
        int code = api.M1_initValue(kValueBlock, 100);
        if (code == 0) code = api.M1_AddVal(kValueBlock, 25);
        if (code == 0) code = api.M1_DecVal(kValueBlock, 5);
        if (code == 0) code = api.M1_ReadVal(kValueBlock, &value);
        detail = "value " + std::to_string(value);
        if (code == 0 && value != 120) return 1;
        return code;
      }) &&
      Step(7, "PSAM in slot 1: reset and challenge", [&](std::string& detail) {
        unsigned char length = 0, answer[256] = {};
        int code = api.PSAM_Select(1);
        if (code == 0) code = api.PSAM_RATS(1, &length, answer);
        if (code != 0) return code;
        const unsigned char challenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
        code = api.PSAM_SendData(sizeof challenge, challenge, &length, answer);
        if (code != 0) return code;
        if ((code = RequireSw9000(answer, length, detail)) != 0) return code;
        detail = std::to_string(length - 2) + " random bytes";
        return 0;
      }) &&
      Step(8, "contactless CPU card: activate and select", [&](std::string& detail) {
        unsigned char length = 0, answer[256] = {};
        int code = api.RF_SC_RATS(&length, answer);
        if (code != 0) return code;
        detail = "ATS " + Hex(answer, length);
        const unsigned char select[] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
        code = api.RF_SC_SendData(sizeof select, select, &length, answer);
        return code != 0 ? code : RequireSw9000(answer, length, detail);
      }) &&
      Step(9, "LED off and card halted", [&](std::string&) {
        const int code = api.LED_Control(0);
        return code != 0 ? code : api.M1_Halt();
      });
  if (!done) return kExitFailed;
  char text[64];
  std::snprintf(text, sizeof text, "card %08X issued", serial);
  std::printf("%s\n", text);
  if (const int code = RunPrinterDemo(); code != kExitOk) return code;
  return RunMagDemo();
}

}  // namespace cardstation
