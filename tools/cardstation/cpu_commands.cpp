// cardstation cpu ...: the CPU-card library's operations one at a time. Each command
// probes and opens, prepares the PSAM where the step needs it, identifies the card, selects
// --dir, does its step and says what it did; a failed step exits with its result code.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cardlib_api.h"
#include "cli.h"
#include "commands.h"

namespace cardstation {

namespace {

constexpr char kUsage[] =
    "usage: cardstation cpu COMMAND ... [--library cardlib] [--dir DDF1/DF02]\n"
    "  psam                          prepare the PSAM (reset, DF01, PIN)\n"
    "  card                          identify the card in the field\n"
    "  select PATH [--psam]          select DDF1/DF02 ... on the card (or one file on the PSAM)\n"
    "  read-bin FILE LENGTH [--offset N]\n"
    "  write-bin FILE HEX [--offset N]\n"
    "  read-rec FILE COUNT\n"
    "  write-rec FILE HEX [--count N]  items of tag, length, value under secure messaging\n"
    "  append FILE HEX               one record under secure messaging (EF07 120, EF08 24 bytes)\n"
    "  auth TYPE                     external authentication, types 0 to 10\n"
    "  sign FILE RECORD [--mode 0|1]\n"
    "  random [LENGTH] [--psam]      a challenge of 8 or 16 bytes\n";

struct Context {
  const Args& args;
  CardlibSession& session;
  const CardlibApi& api;
};

struct CpuCommand {
  const char* name;
  std::size_t positional;  // words after the command's name
  bool usesPsam;           // ICCSet(1) first
  bool usesCard;           // ICCSet(0) and --dir first
  int (*run)(Context& context);
};

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

std::optional<long> Number(const Args& args, const char* option, long fallback, long min,
                           long max) {
  const auto found = args.values.find(option);
  if (found == args.values.end()) return fallback;
  return ParseInt(found->second, min, max);
}

int RunPsam(Context&) { return 0; }  // the preparation is the whole step
int RunCard(Context&) { return 0; }

int RunSelect(Context& c) {
  const std::string& path = c.args.positional[1];
  if (c.args.flags.count("--psam") != 0) {
    if (const int code = c.api.iSelectFile(1, path.c_str()); code != 0) {
      return CardlibFailed("PSAM select of " + path, code);
    }
    std::printf("selected %s on the PSAM\n", path.c_str());
    return kExitOk;
  }
  std::string failed;
  if (const int code = c.session.SelectPath(path, failed); code != 0) {
    return CardlibFailed("select of " + failed, code);
  }
  std::printf("selected %s on the card\n", path.c_str());
  return kExitOk;
}

int RunReadBin(Context& c) {
  const std::string& file = c.args.positional[1];
  const auto length = ParseInt(c.args.positional[2], 0, 16384);
  const auto offset = Number(c.args, "--offset", 0, 0, 32767);
  if (!length || !offset) return Usage();
  std::vector<unsigned char> data(static_cast<std::size_t>(*length) + 1);
  const int code = c.api.iReadBin(0, file.c_str(), data.data(), static_cast<int>(*length),
                                  static_cast<int>(*offset));
  if (code != 0) return CardlibFailed("reading " + file, code);
  std::printf("read %ld bytes of %s from offset %ld: %s\n", *length, file.c_str(), *offset,
              Hex(data.data(), static_cast<std::size_t>(*length)).c_str());
  return kExitOk;
}

int RunWriteBin(Context& c) {
  const std::string& file = c.args.positional[1];
  const auto data = ParseHex(c.args.positional[2]);
  const auto offset = Number(c.args, "--offset", 0, 0, 32767);
  if (!data || !offset) return Usage();
  const int code = c.api.iWriteBin(0, file.c_str(), data->data(), 0,
                                   static_cast<int>(data->size()), static_cast<int>(*offset));
  if (code != 0) return CardlibFailed("writing " + file, code);
  std::printf("wrote %zu bytes to %s at offset %ld\n", data->size(), file.c_str(), *offset);
  return kExitOk;
}

int RunReadRec(Context& c) {
  const std::string& file = c.args.positional[1];
  const auto count = ParseInt(c.args.positional[2], 1, 254);
  if (!count) return Usage();
  // The records come back to back without their length: read twice into buffers filled
  // with 00 and with FF, and the first byte where the two differ is past the records.
  std::vector<unsigned char> runs[2] = {std::vector<unsigned char>(16384, 0x00),
                                        std::vector<unsigned char>(16384, 0xFF)};
  for (auto& data : runs) {
    const int code = c.api.iReadRec(0, file.c_str(), data.data(),
                                    static_cast<unsigned>(data.size()), 0, static_cast<int>(*count));
    if (code != 0) return CardlibFailed("reading the records of " + file, code);
  }
  std::size_t length = 0;
  while (length < runs[0].size() && runs[0][length] == runs[1][length]) ++length;
  std::printf("read records 1 to %ld of %s (%zu bytes): %s\n", *count, file.c_str(), length,
              Hex(runs[0].data(), length).c_str());
  return kExitOk;
}

int RunWriteRec(Context& c) {
  const std::string& file = c.args.positional[1];
  const auto items = ParseHex(c.args.positional[2]);
  const auto count = Number(c.args, "--count", 1, 1, 254);
  if (!items || !count) return Usage();
  const int code = c.api.iWriteRec(0, file.c_str(), items->data(),
                                   static_cast<unsigned>(items->size()), 1,
                                   static_cast<int>(*count));
  if (code != 0) return CardlibFailed("secured record write to " + file, code);
  std::printf("wrote %ld record(s) to %s under secure messaging\n", *count, file.c_str());
  return kExitOk;
}

int RunAppend(Context& c) {
  const std::string& file = c.args.positional[1];
  const auto record = ParseHex(c.args.positional[2]);
  if (!record) return Usage();
  const int code =
      c.api.iAppendRec(file.c_str(), record->data(), static_cast<int>(record->size()));
  if (code != 0) return CardlibFailed("secured append to " + file, code);
  std::printf("appended a record of %zu bytes to %s under secure messaging\n", record->size(),
              file.c_str());
  return kExitOk;
}

int RunAuth(Context& c) {
  const auto type = ParseInt(c.args.positional[1], 0, 10);
  if (!type) return Usage();
  const int code = c.api.iUCardAuthSys(static_cast<unsigned>(*type));
  if (code != 0) return CardlibFailed("external authentication of type " + c.args.positional[1], code);
  std::printf("the card accepted external authentication of type %ld\n", *type);
  return kExitOk;
}

int RunSign(Context& c) {
  const std::string& file = c.args.positional[1];
  const auto record = ParseInt(c.args.positional[2], 1, 254);
  const auto mode = Number(c.args, "--mode", 1, 0, 1);
  if (!record || !mode) return Usage();
  const int code = c.api.iSignRec(file.c_str(), static_cast<int>(*record), static_cast<int>(*mode));
  if (code != 0) return CardlibFailed("signing record " + c.args.positional[2] + " of " + file, code);
  std::printf("record %ld of %s signed (mode %ld)\n", *record, file.c_str(), *mode);
  return kExitOk;
}

int RunRandom(Context& c) {
  const bool psam = c.args.flags.count("--psam") != 0;
  const auto length = c.args.positional.size() > 1 ? ParseInt(c.args.positional[1], 8, 16)
                                                   : std::optional<long>(8);
  if (!length) return Usage();
  char text[33] = {};
  const int code = c.api.iGetRandom(psam ? 1 : 0, static_cast<unsigned char>(*length), text);
  if (code != 0) return CardlibFailed("challenge", code);
  std::printf("challenge of %ld bytes from the %s: %s\n", *length, psam ? "PSAM" : "card", text);
  return kExitOk;
}

// Table of the commands: name, words, PSAM, card, step.
const CpuCommand kCpuCommands[] = {
    {"psam", 1, true, false, RunPsam},        {"card", 1, false, true, RunCard},
    {"select", 2, false, true, RunSelect},    {"read-bin", 3, false, true, RunReadBin},
    {"write-bin", 3, false, true, RunWriteBin}, {"read-rec", 3, false, true, RunReadRec},
    {"write-rec", 3, true, true, RunWriteRec}, {"append", 3, true, true, RunAppend},
    {"auth", 2, true, true, RunAuth},         {"sign", 3, true, true, RunSign},
    {"random", 0, false, true, RunRandom},
};

}  // namespace

int RunCpu(const Words& words) {
  const Args args = ParseArgs(words, {"--library", "--dir", "--offset", "--count", "--mode"},
                              {"--psam"});
  if (!args.ok || args.positional.empty()) return Usage();
  const CpuCommand* command = nullptr;
  for (const CpuCommand& c : kCpuCommands) {
    if (args.positional[0] == c.name) command = &c;
  }
  if (command == nullptr) return Usage();
  const std::size_t given = args.positional.size();
  const bool countOk = command->positional == 0 ? given <= 2 : given == command->positional;
  if (!countOk) return Usage();
  const bool psamRandom = command->run == RunRandom && args.flags.count("--psam") != 0;

  int exitCode = kExitOk;
  const auto library = args.values.count("--library") ? args.values.at("--library")
                                                      : std::string(kCardlibChoices[0].option);
  auto session = CardlibSession::Open(library, exitCode);
  if (!session) return exitCode;
  if (command->usesPsam || psamRandom) {
    std::string answerToReset;
    if (const int code = session->PreparePsam(answerToReset); code != 0) {
      return CardlibFailed("preparing the PSAM", code);
    }
    std::printf("PSAM prepared: reset, DF01 selected, PIN accepted (answer to reset %s)\n",
                answerToReset.c_str());
  }
  if (command->usesCard && !psamRandom) {
    unsigned char type = 0;
    std::string text;
    if (const int code = session->IdentifyCard(type, text); code != 0) {
      return CardlibFailed("identifying the card", code);
    }
    if (type == TALV_CARD_M1) {
      std::printf("M1 card in the field, serial %s\n", text.c_str());
    } else {
      std::printf("CPU card in the field, ATS %s\n", text.c_str());
    }
    if (const auto dir = args.values.find("--dir"); dir != args.values.end()) {
      std::string failed;
      if (const int code = session->SelectPath(dir->second, failed); code != 0) {
        return CardlibFailed("select of " + failed, code);
      }
      std::printf("selected %s\n", dir->second.c_str());
    }
  }
  Context context{args, *session, session->api()};
  return command->run(context);
}

}  // namespace cardstation
