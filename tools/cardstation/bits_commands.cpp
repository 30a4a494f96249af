// bits read | write | show: card data by bit offset and bit length through SORNCard.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "progress.h"
#include "sorncard_api.h"

namespace cardstation {

namespace {

constexpr long kCardBits = 8192;

constexpr char kUsage[] =
    "usage: cardstation bits read OFFSET LENGTH --key HEX\n"
    "       cardstation bits write OFFSET LENGTH DATA --key HEX [--key-b]\n"
    "       cardstation bits show DATA COUNT\n"
    "OFFSET (0-8191) and LENGTH (1-8192) in bits over the card's 8192; the range ends\n"
    "within the card. A read gives the ceil(LENGTH/8) card bytes from byte OFFSET/8 and\n"
    "the range must lie within them; one that does not is refused with the nearest range\n"
    "of whole card bytes that holds it. A write takes DATA of exactly\n"
    "ceil((OFFSET%8 + LENGTH)/8) bytes whose bit OFFSET%8 (from the top bit of the first\n"
    "byte) is the range's first bit. The key is 6 bytes of hex, key A unless --key-b\n"
    "(writes only). show prints the first COUNT bits of DATA (1-1024 bytes) as SORNCard's\n"
    "bit text; it needs no reader.\n";

// The bit text of `count` bits from `data`, through the library's own conversion.
std::optional<std::string> BitText(const SornCardApi& api, const Bytes& data, long count) {
  // One character a bit and one for the terminating null, so 12 bits need 13 characters.
  std::vector<char> text(static_cast<std::size_t>(count) + 1, '\0');
  if (api.iGetBinanrySting(data.data(), static_cast<int>(count), text.data()) != 1) {
    return std::nullopt;
  }
  return std::string(text.data());
}

int Show(const Args& args) {
  const auto& pos = args.positional;
  std::string error;
  const auto data = ParseHexArg("DATA", pos[1], 1, kCardBits / 8, error);
  if (!data) return UsageError(error, kUsage);
  // COUNT is bounded by the DATA given, so the conversion is never asked for bits past its end: 2
  // bytes allow 0 to 16.
  const auto count = ParseNumberArg("COUNT", pos[2], 0, 8 * static_cast<long>(data->size()), error);
  if (!count) return UsageError(error, kUsage);
  const auto api = LoadSornCard(error);
  if (!api) {
    std::fprintf(stderr, "cardstation: %s\n", error.c_str());
    return kExitNoLibrary;
  }
  const auto text = BitText(*api, *data, *count);
  // BitText keeps only success or failure, so there is no library code to hand on and 0 is passed.
  if (!text) return Failed("the bit text", 0, SornResultText);
  std::printf("%s\n", text->c_str());
  return kExitOk;
}

}  // namespace

int RunBits(const Words& words) {
  if (WantsHelp(words)) return ShowUsage(kUsage);
  const Args args = ParseArgs(words, {"--key", "--library"}, {"--key-b"});
  if (!args.ok) return UsageError(args.error, kUsage);
  if (const auto library = args.values.find("--library");
      library != args.values.end() && library->second != "sorncard") {
    return UsageError("--library must be sorncard, not '" + library->second + "'", kUsage);
  }
  const auto& pos = args.positional;
  if (pos.empty()) return UsageError("bits needs a verb: read, write or show", kUsage);
  const std::string& verb = pos[0];
  if (verb != "read" && verb != "write" && verb != "show") {
    return UsageError("unknown bits verb " + verb, kUsage);
  }
  // Operands after the verb: a write has DATA as well as OFFSET and LENGTH; read and show have
  // two.
  const std::size_t wanted = verb == "write" ? 3 : 2;
  if (pos.size() - 1 != wanted) return UsageError(OperandCountError("bits " + verb, wanted, pos.size() - 1), kUsage);
  // show leaves before the key and the card session, so it needs neither.
  if (verb == "show") return Show(args);
  const bool write = verb == "write";
  std::string error;
  const auto offset = ParseNumberArg("OFFSET", pos[1], 0, kCardBits - 1, error);
  if (!offset) return UsageError(error, kUsage);
  const auto length = ParseNumberArg("LENGTH", pos[2], 1, kCardBits, error);
  if (!length) return UsageError(error, kUsage);
  const long bitOffset = *offset;
  const long bitLength = *length;
  const std::string range = std::to_string(bitLength) + " bits at bit " + std::to_string(bitOffset);
  // Each number may be in range while their sum is not: offset 8191 with length 2 ends at 8193.
  if (bitOffset + bitLength > kCardBits) {
    return UsageError("the range of " + range + " ends past the card's " + std::to_string(kCardBits) + " bits",
                      kUsage);
  }
  // Rounds up to whole bytes: 8 bits give 1, 9 bits give 2.
  const long readBytes = (bitLength + 7) / 8;
  // The bytes read start at the byte holding the first bit, so the bits skipped at its front count
  // too. Offset 4 with length 4 just fits one byte, 4 + 4 = 8; length 8 needs 12 bits but still
  // gets only 1 byte, and is refused.
  if (!write && bitOffset % 8 + bitLength > 8 * readBytes) {
    // The library would refuse it too, as a range outside its buffer.
    const long first = bitOffset - bitOffset % 8;
    // Rounds the end up to a byte boundary. For offset 4 and length 8, first is 0 and end is 19 /
    // 8 * 8 = 16, so the message suggests 0 16. As 8192 is a multiple of 8, the suggestion never
    // leaves the card.
    const long end = (bitOffset + bitLength + 7) / 8 * 8;
    return UsageError("bits read gives the ceil(LENGTH/8) card bytes from byte OFFSET/8, and " + range +
                          " does not lie within them; the nearest range of whole card bytes that holds it is "
                          "bits read " + std::to_string(first) + " " + std::to_string(end - first),
                      kUsage);
  }
  std::optional<Bytes> data;
  if (write) {
    // Unlike a read, a write covers each byte the range touches: offset 4 and length 8 give (4 + 8
    // + 7) / 8 = 2 bytes of DATA.
    const auto dataBytes = static_cast<std::size_t>((bitOffset % 8 + bitLength + 7) / 8);
    // The same minimum and maximum make the length exact, so iWrite gets a buffer that covers the
    // whole range.
    if (!(data = ParseHexArg("DATA", pos[3], dataBytes, dataBytes, error))) {
      return UsageError(error + ": " + range + " span " + std::to_string(dataBytes) + " card byte" +
                            (dataBytes == 1 ? "" : "s"),
                        kUsage);
    }
  }
  const auto key = HexOption(args, "--key", 6, 6, error);
  if (!key) return UsageError(error, kUsage);
  int exitCode = kExitOk;
  // Opened only when the arguments have passed their checks, so a bad one ends the run before the
  // card is touched.
  auto session = SornCardSession::OpenWithCard(exitCode);
  if (!session) return exitCode;
  const SornCardApi& api = session->api();
  int code = 0;
  if (write) {
    // iWrite: 1 authenticates with key A, any other value with key B.
    code = WithProgress("writing " + range, [&] {
      return api.iWrite(key->data(), data->data(), args.flags.count("--key-b") ? 0 : 1,
                        static_cast<int>(bitLength), static_cast<int>(bitOffset));
    });
    if (code != 0) return Failed("writing " + range, code, SornResultText);
    std::printf("%s written\n", range.c_str());
    return kExitOk;
  }
  Bytes buffer(static_cast<std::size_t>(readBytes), 0);
  code = WithProgress("reading " + range, [&] {
    return api.iRead(key->data(), buffer.data(), static_cast<int>(bitLength), static_cast<int>(bitOffset));
  });
  if (code != 0) return Failed("reading " + range, code, SornResultText);
  std::printf("%s: %s\n", range.c_str(), SpacedHex(buffer).c_str());
  // Shows whole bytes, not just the range asked for: 4 bits at offset 4 print 8 digits. If the
  // conversion fails, only this line is missing, as the read itself has succeeded.
  if (const auto text = BitText(api, buffer, 8 * static_cast<long>(buffer.size()))) {
    std::printf("bits of those bytes: %s\n", text->c_str());
  }
  return kExitOk;
}

}  // namespace cardstation
