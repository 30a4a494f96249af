// cardstation cpu ...: the CPU-card library's operations one at a time. Each command
// checks its arguments, probes and opens, prepares the PSAM where the step needs it,
// identifies the card, selects --dir, does its step and says what it did; a failed step
// exits with its result code.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cardlib_api.h"
#include "cli.h"
#include "commands.h"
#include "progress.h"

namespace cardstation {

namespace {

constexpr long kMaxBinary = 16384;  // bytes of one read-bin, write-bin or write-rec
constexpr long kMaxOffset = 32767;  // READ BINARY's offset has 15 bits
// The limit for the COUNT of read-rec, the --count of write-rec and the RECORD of sign.
constexpr long kMaxRecord = 254;

// CommandUsage prints this as the second synopsis line, indented by seven spaces so that
// UsageError keeps it.
constexpr char kCommonOptions[] = "[--library cardlib|cardlib-zelt] [--dir DDF1/DF02]";

// The operands and options of one command, checked before anything is opened.
struct Operands {
  std::string file;  // FILE or PATH
  long number = 0;   // LENGTH, COUNT, TYPE or RECORD
  long offset = 0;   // --offset
  long count = 1;    // --count
  long mode = 1;     // --mode
  Bytes data;
};

// Holds references only, to objects that live in RunCpu, so a step must not keep it after it
// returns. `api` belongs to `session`.
struct Context {
  const Args& args;
  const Operands& operands;
  CardlibSession& session;
  const CardlibApi& api;
};

using ParseStep = bool (*)(const Args& args, Operands& operands, std::string& error);

// One row of the command table. The flags tell RunCpu which shared steps go before `run`, so a
// step function can count on the PSAM or the card being ready when its row asks for it.
struct CpuCommand {
  const char* name;
  const char* synopsis;     // operands and options of its own
  const char* about;
  // RunCpu checks the count against these two before it calls `parse`, which is why the parse
  // functions index `positional` without looking at its size.
  std::size_t minOperands;  // words after the command's name
  std::size_t maxOperands;
  std::set<std::string> options;  // valued options of its own
  bool psamSwitch;                // takes --psam
  bool usesPsam;                  // ICCSet(1) first
  bool usesCard;                  // ICCSet(0) and --dir first
  ParseStep parse;
  int (*run)(Context& context);
};

bool NoOperands(const Args&, Operands&, std::string&) { return true; }

bool FileOnly(const Args& args, Operands& o, std::string&) {
  // positional[0] is the command's own name, so the first operand is at 1.
  o.file = args.positional[1];
  return true;
}

bool ParseReadBin(const Args& args, Operands& o, std::string& error) {
  o.file = args.positional[1];
  const auto length = ParseNumberArg("LENGTH", args.positional[2], 0, kMaxBinary, error);
  // The offset is parsed only when the length was good, so the first error is the one reported,
  // and the single test of `offset` below covers both values. The other parse functions chain
  // their checks the same way.
  const auto offset = length ? NumberOption(args, "--offset", 0, 0, kMaxOffset, error) : std::nullopt;
  if (!offset) return false;
  o.number = *length;
  o.offset = *offset;
  return true;
}

bool ParseWriteBin(const Args& args, Operands& o, std::string& error) {
  o.file = args.positional[1];
  // A minimum of 0 allows an empty DATA, which becomes a write of zero bytes.
  auto data = ParseHexArg("DATA", args.positional[2], 0, kMaxBinary, error);
  const auto offset = data ? NumberOption(args, "--offset", 0, 0, kMaxOffset, error) : std::nullopt;
  if (!offset) return false;
  o.data = std::move(*data);
  o.offset = *offset;
  return true;
}

bool ParseReadRec(const Args& args, Operands& o, std::string& error) {
  o.file = args.positional[1];
  const auto count = ParseNumberArg("COUNT", args.positional[2], 1, kMaxRecord, error);
  if (!count) return false;
  o.number = *count;
  return true;
}

bool ParseWriteRec(const Args& args, Operands& o, std::string& error) {
  o.file = args.positional[1];
  // Only the hex and the total size are checked here; how the items divide into tag, length and
  // value is not looked at.
  auto items = ParseHexArg("ITEMS", args.positional[2], 1, kMaxBinary, error);
  const auto count = items ? NumberOption(args, "--count", 1, 1, kMaxRecord, error) : std::nullopt;
  if (!count) return false;
  o.data = std::move(*items);
  o.count = *count;
  return true;
}

bool ParseAppend(const Args& args, Operands& o, std::string& error) {
  o.file = args.positional[1];
  // The library checks the record's length against the file (EF07 120, EF08 24 bytes).
  auto record = ParseHexArg("DATA", args.positional[2], 1, kMaxBinary, error);
  if (!record) return false;
  o.data = std::move(*record);
  return true;
}

bool ParseAuth(const Args& args, Operands& o, std::string& error) {
  // The library takes a higher type without a word and gives 0: refused here instead, so
  // a mistyped type is never reported as an authentication done.
  const auto type = ParseNumberArg("TYPE", args.positional[1], 0, 10, error);
  if (!type) return false;
  o.number = *type;
  return true;
}

bool ParseSign(const Args& args, Operands& o, std::string& error) {
  o.file = args.positional[1];
  const auto record = ParseNumberArg("RECORD", args.positional[2], 1, kMaxRecord, error);
  const auto mode = record ? NumberOption(args, "--mode", 1, 0, 1, error) : std::nullopt;
  if (!mode) return false;
  o.number = *record;
  o.mode = *mode;
  return true;
}

bool ParseRandom(const Args& args, Operands& o, std::string& error) {
  // The operand may be left out, so the size is tested before index 1 is read. Only 8 and 16 are
  // accepted, and RunRandom sizes its buffer for the larger.
  const auto length = args.positional.size() > 1
                          ? ParseChoiceArg("LENGTH", args.positional[1], {8, 16}, error)
                          : std::optional<long>(8);
  if (!length) return false;
  o.number = *length;
  return true;
}

int RunPsam(Context&) { return 0; }  // the preparation is the whole step
// RunCpu has identified the card and printed its serial or ATS before this is called, so nothing
// is left to do.
int RunCard(Context&) { return 0; }

int RunSelect(Context& c) {
  const std::string& path = c.operands.file;
  if (c.args.flags.count("--psam") != 0) {
    // On the PSAM the whole PATH goes to the library as one name. The card's path below is instead
    // split at the slashes by SelectPath.
    if (const int code = c.api.iSelectFile(1, path.c_str()); code != 0) {
      return CardlibFailed("PSAM select of " + path, code);
    }
    std::printf("selected %s on the PSAM\n", path.c_str());
    return kExitOk;
  }
  std::string failed;
  if (const int code = c.session.SelectPath(path, failed); code != 0) {
    // Names the part that was refused, not the whole path: for "DDF1/DF02" that may be DF02 alone.
    return CardlibFailed("select of " + failed, code);
  }
  std::printf("selected %s on the card\n", path.c_str());
  return kExitOk;
}

int RunReadBin(Context& c) {
  const Operands& o = c.operands;
  // The extra byte makes data() point at real storage even when LENGTH is 0.
  std::vector<unsigned char> data(static_cast<std::size_t>(o.number) + 1);
  const int code = WithProgress("reading " + o.file, [&] {
    return c.api.iReadBin(0, o.file.c_str(), data.data(), static_cast<int>(o.number), static_cast<int>(o.offset));
  });
  if (code != 0) return CardlibFailed("reading " + o.file, code);
  std::printf("read %s of %s from offset %ld: %s\n", Count(o.number, "byte").c_str(), o.file.c_str(), o.offset,
              SpacedHex(data.data(), static_cast<std::size_t>(o.number)).c_str());
  return kExitOk;
}

int RunWriteBin(Context& c) {
  const Operands& o = c.operands;
  const int code = WithProgress("writing " + o.file, [&] {
    return c.api.iWriteBin(0, o.file.c_str(), o.data.data(), 0, static_cast<int>(o.data.size()),
                           static_cast<int>(o.offset));
  });
  if (code != 0) return CardlibFailed("writing " + o.file, code);
  std::printf("wrote %s to %s at offset %ld\n", Count(static_cast<long long>(o.data.size()), "byte").c_str(),
              o.file.c_str(), o.offset);
  return kExitOk;
}

int RunReadRec(Context& c) {
  const Operands& o = c.operands;
  // The records come back to back without their length: read twice into buffers filled
  // with 00 and with FF, and the first byte where the two differ is past the records.
  std::vector<unsigned char> runs[2] = {std::vector<unsigned char>(16384, 0x00),
                                        std::vector<unsigned char>(16384, 0xFF)};
  // Both reads have to succeed, and the comparison below needs the card to return the same records
  // each time: a byte that changed in between would be taken for the end.
  for (auto& data : runs) {
    const int code = WithProgress("reading the records of " + o.file, [&] {
      return c.api.iReadRec(0, o.file.c_str(), data.data(), static_cast<unsigned>(data.size()), 0,
                            static_cast<int>(o.number));
    });
    if (code != 0) return CardlibFailed("reading the records of " + o.file, code);
  }
  // With 120 bytes of records, indexes 0 to 119 agree and index 120 holds 00 in one run and FF in
  // the other, so `length` stops at 120. A record byte that is itself 00 or FF does no harm,
  // because both runs then hold it. The size test ends the count if the records fill the buffer.
  std::size_t length = 0;
  while (length < runs[0].size() && runs[0][length] == runs[1][length]) ++length;
  std::printf("read records 1 to %ld of %s (%s): %s\n", o.number, o.file.c_str(),
              Count(static_cast<long long>(length), "byte").c_str(),
              SpacedHex(runs[0].data(), length).c_str());
  return kExitOk;
}

int RunWriteRec(Context& c) {
  const Operands& o = c.operands;
  const int code = WithProgress("writing the records of " + o.file, [&] {
    // The library gets the size of all items together and the number of records they make up. This
    // function does not compare the two.
    return c.api.iWriteRec(0, o.file.c_str(), o.data.data(), static_cast<unsigned>(o.data.size()), 1,
                           static_cast<int>(o.count));
  });
  if (code != 0) return CardlibFailed("secured record write to " + o.file, code);
  std::printf("wrote %s to %s under secure messaging\n", Count(o.count, "record").c_str(), o.file.c_str());
  return kExitOk;
}

int RunAppend(Context& c) {
  const Operands& o = c.operands;
  const int code = c.api.iAppendRec(o.file.c_str(), o.data.data(), static_cast<int>(o.data.size()));
  if (code != 0) return CardlibFailed("secured append to " + o.file, code);
  std::printf("appended a record of %s to %s under secure messaging\n",
              Count(static_cast<long long>(o.data.size()), "byte").c_str(), o.file.c_str());
  return kExitOk;
}

int RunAuth(Context& c) {
  const long type = c.operands.number;
  // ParseAuth has limited the type to 0 to 10, so the cast cannot turn a negative number into a
  // large one.
  const int code = c.api.iUCardAuthSys(static_cast<unsigned>(type));
  if (code != 0) return CardlibFailed("external authentication of type " + std::to_string(type), code);
  std::printf("the card accepted external authentication of type %ld\n", type);
  return kExitOk;
}

int RunSign(Context& c) {
  const Operands& o = c.operands;
  const int code = c.api.iSignRec(o.file.c_str(), static_cast<int>(o.number), static_cast<int>(o.mode));
  if (code != 0) {
    return CardlibFailed("signing record " + std::to_string(o.number) + " of " + o.file, code);
  }
  std::printf("record %ld of %s signed (mode %ld)\n", o.number, o.file.c_str(), o.mode);
  return kExitOk;
}

int RunRandom(Context& c) {
  // RunCpu looks at the same switch and has by now prepared the PSAM instead of identifying the
  // card.
  const bool psam = c.args.flags.count("--psam") != 0;
  const long length = c.operands.number;
  // Room for two hex digits for each of 16 bytes and the ending zero: 2 * 16 + 1 = 33.
  char text[33] = {};
  const int code = c.api.iGetRandom(psam ? 1 : 0, static_cast<unsigned char>(length), text);
  if (code != 0) return CardlibFailed("challenge", code);
  std::printf("challenge of %ld bytes from the %s: %s\n", length, psam ? "PSAM" : "card",
              SpacedText(text).c_str());
  return kExitOk;
}

// Table of the commands: name, synopsis, what it does, operands, options, PSAM, card,
// argument check, step.
const CpuCommand kCpuCommands[] = {
    {"psam", "", "prepare the PSAM (reset, DF01, PIN)", 0, 0, {}, false, true, false, NoOperands, RunPsam},
    {"card", "", "identify the card in the field", 0, 0, {}, false, false, true, NoOperands, RunCard},
    {"select", "PATH [--psam]", "select DDF1/DF02 ... on the card (or one file on the PSAM)", 1, 1, {}, true,
     false, true, FileOnly, RunSelect},
    {"read-bin", "FILE LENGTH [--offset N]", "LENGTH (0-16384) bytes of a binary file from offset N (0-32767)", 2,
     2, {"--offset"}, false, false, true, ParseReadBin, RunReadBin},
    {"write-bin", "FILE DATA [--offset N]", "DATA (0-16384 bytes) into a binary file at offset N (0-32767)", 2, 2,
     {"--offset"}, false, false, true, ParseWriteBin, RunWriteBin},
    {"read-rec", "FILE COUNT", "records 1 to COUNT (1-254), back to back", 2, 2, {}, false, false, true, ParseReadRec,
     RunReadRec},
    {"write-rec", "FILE ITEMS [--count N]",
     "items of tag, length, value as records 1 to N (1-254) under secure messaging", 2, 2, {"--count"}, false, true, true,
     ParseWriteRec, RunWriteRec},
    {"append", "FILE DATA", "one record under secure messaging (EF07 120, EF08 24 bytes)", 2, 2, {}, false, true, true,
     ParseAppend, RunAppend},
    {"auth", "TYPE", "external authentication, types 0 to 10", 1, 1, {}, false, true, true, ParseAuth, RunAuth},
    {"sign", "FILE RECORD [--mode 0|1]", "sign record RECORD (1-254) of EF05 or EF06", 2, 2, {"--mode"}, false,
     true, true, ParseSign, RunSign},
    {"random", "[LENGTH] [--psam]", "a challenge of 8 (the default) or 16 bytes; from the PSAM, prepared first, with --psam", 0, 1, {}, true, false, true,
     ParseRandom, RunRandom},
};

// Options every command takes; RunCpu adds a row's own options to them.
const std::set<std::string> kCommonValued = {"--library", "--dir"};

std::string FamilyUsage() {
  std::string text = std::string("usage: cardstation cpu COMMAND ... ") + kCommonOptions + "\n";
  for (const CpuCommand& c : kCpuCommands) {
    // Commands are indented by two spaces and their descriptions by six, less than a continued
    // synopsis, so a usage error shows only the first line of this text. The test of the synopsis
    // avoids a trailing space where it is empty.
    text += std::string("  ") + c.name + (*c.synopsis ? " " : "") + c.synopsis + "\n      " + c.about + "\n";
  }
  text += "cardstation cpu COMMAND --help for each. A failed step exits with its result code.\n";
  return text;
}

std::string CommandUsage(const CpuCommand& c) {
  std::string text = std::string("usage: cardstation cpu ") + c.name + (*c.synopsis ? " " : "") + c.synopsis +
                     "\n       " + kCommonOptions + "\n";
  std::string about = c.about;
  // toupper is undefined for a negative char, hence the cast to unsigned char first.
  about[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(about[0])));
  text += about + ".\nSteps: ";
  // These are the flags RunCpu acts on, listed in the order in which it acts.
  if (c.usesPsam) text += "the PSAM prepared, ";
  if (c.usesCard) text += "the card identified, --dir selected, ";
  return text + "then this one;\na failed step exits with its result code.\n";
}

}  // namespace

// Parses the words twice: once with the options of all commands to find the command's name, then
// with that command's own options. Usage errors are all answered before the reader is opened.
// After that come the PSAM, the card, --dir and the command's step, and the first failure ends the
// run.
int RunCpu(const Words& words) {
  const std::string usage = FamilyUsage();
  // The command's name is the first operand; the options of every command are known here.
  std::set<std::string> allValued = kCommonValued;
  for (const CpuCommand& c : kCpuCommands) allValued.insert(c.options.begin(), c.options.end());
  // The first pass has to know which options take a value, or in "--offset 16 read-bin EF05 8" the
  // 16 would be taken for the command. With the full set, positional[0] is read-bin.
  const Args first = ParseArgs(words, allValued, {"--psam"});
  const CpuCommand* command = nullptr;
  for (const CpuCommand& c : kCpuCommands) {
    if (!first.positional.empty() && first.positional[0] == c.name) command = &c;
  }
  // This comes before the check of `first.ok`, because ParseArgs does not know --help and reports
  // it as an unknown option. The string made by CommandUsage lives until the end of this
  // statement, so its c_str() is valid during the call.
  if (WantsHelp(words)) return ShowUsage(command ? CommandUsage(*command).c_str() : usage.c_str());
  if (!first.ok) return UsageError(first.error, usage.c_str());
  if (first.positional.empty()) return UsageError("cpu needs a command", usage.c_str());
  if (command == nullptr) return UsageError("unknown cpu command " + first.positional[0], usage.c_str());

  const std::string commandUsage = CommandUsage(*command);
  std::set<std::string> valued = kCommonValued;
  valued.insert(command->options.begin(), command->options.end());
  // An option of another command passed the first parse and is refused here, with the usage of the
  // command that was named: "auth 1 --offset 4" ends this way.
  const Args args =
      ParseArgs(words, valued, command->psamSwitch ? std::set<std::string>{"--psam"} : std::set<std::string>{});
  if (!args.ok) return UsageError(args.error, commandUsage.c_str());
  // The subtraction cannot wrap. When this parse is ok, every option in it was known and was read
  // as in the first one, so the command's name is again the first operand.
  const std::size_t given = args.positional.size() - 1;
  if (given < command->minOperands || given > command->maxOperands) {
    const std::string name = std::string("cpu ") + command->name;
    // Rows with equal limits get the exact count in the message. Only random has different ones, 0
    // and 1, which is why "operand" is singular in the other text.
    return UsageError(command->minOperands == command->maxOperands
                          ? OperandCountError(name, command->minOperands, given)
                          : name + " takes at most " + std::to_string(command->maxOperands) + " operand, not " +
                                std::to_string(given),
                      commandUsage.c_str());
  }
  // The first entry of kCardlibChoices is the default, so reordering that table changes which
  // build is loaded.
  std::string library = kCardlibChoices[0].option;
  if (const auto it = args.values.find("--library"); it != args.values.end()) {
    library = it->second;
    bool known = false;
    std::string names;
    for (const CardlibChoice& choice : kCardlibChoices) {
      known = known || library == choice.option;
      names += (names.empty() ? "" : " or ") + std::string(choice.option);
    }
    // Checking the name here makes a wrong one a usage error, exit code 2. Left to LoadCardlib it
    // would end as a library that cannot be loaded, exit code 3.
    if (!known) return UsageError("--library must be " + names + ", not '" + library + "'", commandUsage.c_str());
  }
  Operands operands;
  std::string error;
  if (!command->parse(args, operands, error)) return UsageError(error, commandUsage.c_str());
  // Only random has the PSAM prepared because of the switch; select also takes --psam, but its row
  // decides its steps alone.
  const bool psamRandom = command->run == RunRandom && args.flags.count("--psam") != 0;

  int exitCode = kExitOk;
  // From here on every return destroys the session, which closes the reader, so the failure paths
  // below need no cleanup of their own.
  auto session = CardlibSession::Open(library, exitCode);
  if (!session) return exitCode;
  if (command->usesPsam || psamRandom) {
    std::string answerToReset, problem;
    if (const int code = session->PreparePsam(answerToReset, problem); code != 0) {
      // `problem` is empty unless the PIN setting is at fault, and CardlibFailed then leaves out
      // the second half of the line.
      return CardlibFailed("preparing the PSAM", code, problem);
    }
    std::printf("PSAM prepared: reset, DF01 selected, PIN accepted (answer to reset %s)\n",
                SpacedText(answerToReset).c_str());
  }
  // A challenge from the PSAM needs no card in the field, so neither the card nor --dir is touched
  // for it.
  if (command->usesCard && !psamRandom) {
    unsigned char type = 0;
    std::string text;
    if (const int code = session->IdentifyCard(type, text); code != 0) {
      return CardlibFailed("identifying the card", code);
    }
    // The text is a serial number for an M1 card and an ATS otherwise, and only the ATS is spaced.
    // An M1 card is not refused here: the command's step still runs and reports what the library
    // answers.
    if (type == TALV_CARD_M1) {
      std::printf("M1 card in the field, serial %s\n", text.c_str());
    } else {
      std::printf("CPU card in the field, ATS %s\n", SpacedText(text).c_str());
    }
    if (const auto dir = args.values.find("--dir"); dir != args.values.end()) {
      std::string failed;
      if (const int code = session->SelectPath(dir->second, failed); code != 0) {
        return CardlibFailed("select of " + failed, code);
      }
      std::printf("selected %s\n", dir->second.c_str());
    }
  }
  Context context{args, operands, *session, session->api()};
  // The step returns an exit code, not a library code: a failure has already gone through
  // CardlibFailed.
  return command->run(context);
}

}  // namespace cardstation
