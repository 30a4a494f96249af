// keyfile write FILE --area N --key HEX | keyfile check FILE [--show-key]: the area key
// file the card-data library reads beside its host program, in the library's own format.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "cli.h"
#include "commands.h"
#include "sorncard/keyfile/key_file_format.h"

namespace cardstation {
namespace {

namespace kf = sorncard::keyfile;

constexpr char kUsage[] =
    "usage: cardstation keyfile write FILE --area N --key HEX (12 hex digits)\n"
    "       cardstation keyfile check FILE [--show-key]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int Write(const Args& args) {
  const auto area = args.values.count("--area") ? ParseInt(args.values.at("--area"), 0, 255)
                                                : std::nullopt;
  const auto key = args.values.count("--key") ? ParseHex(args.values.at("--key")) : std::nullopt;
  if (args.positional.size() != 2 || !area || !key || key->size() != kf::kKeyBytes) return Usage();
  kf::AreaKey value;
  value.area = static_cast<std::uint8_t>(*area);
  std::copy(key->begin(), key->end(), value.key.begin());
  const kf::KeyFileImage image = kf::EncodeKeyFile(value);
  const std::string& file = args.positional[1];
  if (!WriteWholeFile(file, image)) return kExitFailed;
  std::printf("%s: area %u, key written masked\n", file.c_str(), unsigned{value.area});
  return kExitOk;
}

int Check(const Args& args) {
  if (args.positional.size() != 2) return Usage();
  const std::string& file = args.positional[1];
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cardstation: cannot open %s\n", file.c_str());
    return kExitFailed;
  }
  kf::KeyFileImage stored{};
  in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
  const auto length = static_cast<std::size_t>(in.gcount());
  kf::AreaKey value;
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
    std::printf(", key %s", Hex(value.key.data(), value.key.size()).c_str());
  }
  std::printf("\n");
  return kExitOk;
}

}  // namespace

int RunKeyFile(const Words& words) {
  const Args args = ParseArgs(words, {"--area", "--key"}, {"--show-key"});
  if (!args.ok) {
    std::fprintf(stderr, "cardstation: %s\n", args.error.c_str());
    return Usage();
  }
  if (args.positional.empty()) return Usage();
  if (args.positional[0] == "write") return Write(args);
  if (args.positional[0] == "check") return Check(args);
  return Usage();
}

}  // namespace cardstation
