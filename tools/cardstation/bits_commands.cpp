// bits read | write | show: card data by bit offset and bit length through SORNCard.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "sorncard_api.h"

namespace cardstation {

namespace {

constexpr long kCardBits = 8192;

void Usage() {
  std::fprintf(stderr,
               "usage: cardstation bits read OFFSET LENGTH --key HEX\n"
               "       cardstation bits write OFFSET LENGTH HEX --key HEX [--key-b]\n"
               "       cardstation bits show HEX COUNT\n"
               "  OFFSET and LENGTH in bits over the card's 8192. A read gives the\n"
               "  ceil(LENGTH/8) card bytes from byte OFFSET/8; a write takes\n"
               "  ceil((OFFSET%%8 + LENGTH)/8) bytes whose bit OFFSET%%8 (from the top bit\n"
               "  of the first byte) is the range's first bit.\n");
}

std::optional<Bytes> Key(const Args& args) {
  const auto it = args.values.find("--key");
  if (it == args.values.end()) return std::nullopt;
  auto key = ParseHex(it->second);
  if (!key || key->size() != 6) return std::nullopt;
  return key;
}

// The bit text of `count` bits from `data`, through the library's own conversion.
std::optional<std::string> BitText(const SornCardApi& api, const Bytes& data, long count) {
  std::vector<char> text(static_cast<std::size_t>(count) + 1, '\0');
  if (api.iGetBinanrySting(data.data(), static_cast<int>(count), text.data()) != 1) {
    return std::nullopt;
  }
  return std::string(text.data());
}

int Show(const Args& args) {
  const auto& pos = args.positional;
  const auto data = pos.size() == 3 ? ParseHex(pos[1]) : std::nullopt;
  const auto count = data ? ParseInt(pos[2], 0, std::min<long>(kCardBits, 8 * static_cast<long>(data->size())))
                          : std::nullopt;
  if (!count) {
    Usage();
    return kExitUsage;
  }
  std::string error;
  const auto api = LoadSornCard(error);
  if (!api) {
    std::fprintf(stderr, "cardstation: %s\n", error.c_str());
    return kExitNoLibrary;
  }
  const auto text = BitText(*api, *data, *count);
  if (!text) return Failed("the bit text", 0, SornResultText);
  std::printf("%s\n", text->c_str());
  return kExitOk;
}

}  // namespace

int RunBits(const Words& words) {
  const Args args = ParseArgs(words, {"--key", "--library"}, {"--key-b"});
  const auto& pos = args.positional;
  if (!args.ok || pos.empty()) {
    if (!args.error.empty()) std::fprintf(stderr, "cardstation: %s\n", args.error.c_str());
    Usage();
    return kExitUsage;
  }
  if (pos[0] == "show") return Show(args);
  const bool write = pos[0] == "write";
  const auto offset = pos.size() >= 3 ? ParseInt(pos[1], 0, kCardBits - 1) : std::nullopt;
  const auto length = offset ? ParseInt(pos[2], 1, kCardBits - *offset) : std::nullopt;
  const auto key = Key(args);
  const auto data = write && pos.size() == 4 ? ParseHex(pos[3]) : std::nullopt;
  const long bitOffset = offset.value_or(0);
  const long bitLength = length.value_or(0);
  const long dataBytes = (bitOffset % 8 + bitLength + 7) / 8;
  const bool valid = key && length &&
                     ((pos[0] == "read" && pos.size() == 3) ||
                      (write && data && static_cast<long>(data->size()) == dataBytes));
  if (!valid) {
    if (write && data && length) {
      std::fprintf(stderr, "cardstation: this range takes exactly %ld bytes of data\n", dataBytes);
    }
    Usage();
    return kExitUsage;
  }
  int exitCode = kExitOk;
  auto session = SornCardSession::OpenWithCard(exitCode);
  if (!session) return exitCode;
  const SornCardApi& api = session->api();
  int code = 0;
  const std::string range = std::to_string(bitLength) + " bits at bit " + std::to_string(bitOffset);
  if (write) {
    // iWrite: 1 authenticates with key A, any other value with key B.
    code = api.iWrite(key->data(), data->data(), args.flags.count("--key-b") ? 0 : 1,
                      static_cast<int>(bitLength), static_cast<int>(bitOffset));
    if (code != 0) return Failed("writing " + range, code, SornResultText);
    std::printf("%s written\n", range.c_str());
    return kExitOk;
  }
  Bytes buffer(static_cast<std::size_t>(bitLength + 7) / 8, 0);
  code = api.iRead(key->data(), buffer.data(), static_cast<int>(bitLength),
                   static_cast<int>(bitOffset));
  if (code != 0) return Failed("reading " + range, code, SornResultText);
  std::printf("%s: %s\n", range.c_str(), Hex(buffer).c_str());
  if (const auto text = BitText(api, buffer, 8 * static_cast<long>(buffer.size()))) {
    std::printf("bits of those bytes: %s\n", text->c_str());
  }
  return kExitOk;
}

}  // namespace cardstation
