// keyfile write FILE --area N --key HEX | keyfile check FILE [--show-key]: the area key
// file the card-data library reads beside its host program, in the library's own format.
#include <cstdio>
#include <algorithm>
#include <string>

#include "cli.h"
#include "commands.h"
#include "sorncard/keyfile/key_file_format.h"

namespace cardstation {
namespace {

namespace kf = sorncard::keyfile;

constexpr char kUsage[] =
    "usage: cardstation keyfile write FILE --area N --key HEX\n"
    "       cardstation keyfile check FILE [--show-key]\n"
    "write stores area N (0-255) and the 6-byte key (12 hex digits) masked, in the format\n"
    "the card-data library reads; check says whether the file's check byte holds and shows\n"
    "the area, and the key only with --show-key.\n";

// Options are parsed in turn and the first bad one ends the command, so FILE is touched only when
// both area and key are good. The area range 0 to 255 is what lets the cast to one byte lose
// nothing.
int Write(const Args& args) {
  std::string error;
  const auto area = NumberOption(args, "--area", std::nullopt, 0, 255, error);
  if (!area) return UsageError(error, kUsage);
  const auto key = HexOption(args, "--key", kf::kKeyBytes, kf::kKeyBytes, error);
  if (!key) return UsageError(error, kUsage);
  kf::AreaKey value;
  value.area = static_cast<std::uint8_t>(*area);
  // HexOption gets kKeyBytes as both minimum and maximum, so a shorter or longer key was refused
  // before this copy.
  std::copy(key->begin(), key->end(), value.key.begin());
  const kf::KeyFileImage image = kf::EncodeKeyFile(value);
  const std::string& file = args.positional[1];
  if (!WriteWholeFile(file, image)) return kExitFailed;
  std::printf("%s: area %u, key written masked\n", file.c_str(), unsigned{value.area});
  return kExitOk;
}

int Check(const Args& args) {
  const std::string& file = args.positional[1];
  Bytes content;
  std::string error;
  if (!ReadWholeFile(file, content, error)) {
    std::fprintf(stderr, "cardstation: %s\n", error.c_str());
    return kExitFailed;
  }
  kf::KeyFileImage stored{};
  // Only the first stored.size() bytes of a longer file are looked at. A shorter file leaves the
  // rest of the image zero, and its real length goes to the decoder so that the padding is not
  // taken for content.
  const std::size_t length = std::min(content.size(), stored.size());
  std::copy_n(content.begin(), length, stored.begin());
  kf::AreaKey value;
  // Both failure results return from inside the switch, so the area and key below are used only
  // after kOk.
  switch (kf::DecodeKeyFile(stored.data(), length, value)) {
    case kf::KeyFileCheck::kTooShort:
      std::printf("%s: %zu bytes, too short: the check byte is not there\n", file.c_str(), length);
      return kExitFailed;
    case kf::KeyFileCheck::kBadCheckByte:
      std::printf("%s: check byte wrong\n", file.c_str());
      return kExitFailed;
    case kf::KeyFileCheck::kOk:
      break;
  }
  std::printf("%s: check byte holds, area %u", file.c_str(), unsigned{value.area});
  if (args.flags.count("--show-key")) {
    std::printf(", key %s", SpacedHex(value.key.data(), value.key.size()).c_str());
  }
  std::printf("\n");
  return kExitOk;
}

}  // namespace

// The verb is checked before the operand count, so the count message names a known verb. pos
// includes the verb: "write a b" has size 3 and is reported as 2 operands where 1 is wanted. Write
// and Check rely on this to read positional[1] without a test.
int RunKeyFile(const Words& words) {
  if (WantsHelp(words)) return ShowUsage(kUsage);
  const Args args = ParseArgs(words, {"--area", "--key"}, {"--show-key"});
  if (!args.ok) return UsageError(args.error, kUsage);
  const auto& pos = args.positional;
  if (pos.empty()) return UsageError("keyfile needs a verb: write or check", kUsage);
  if (pos[0] != "write" && pos[0] != "check") return UsageError("unknown keyfile verb " + pos[0], kUsage);
  if (pos.size() != 2) return UsageError(OperandCountError("keyfile " + pos[0], 1, pos.size() - 1), kUsage);
  return pos[0] == "write" ? Write(args) : Check(args);
}

}  // namespace cardstation
