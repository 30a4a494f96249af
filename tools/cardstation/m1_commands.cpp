// m1 scan | read | write | dump | restore: M1 cards through Corvex.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "m1_keys.h"
#include "reader_session.h"
#include "sorncard_api.h"

namespace cardstation {

namespace {

// 16 sectors of 4 blocks, so a block number runs from 0 to 63.
constexpr int kBlocks = 64;

constexpr const char* kUsage =
    "usage: cardstation m1 scan [--library sorncard]\n"
    "       cardstation m1 read BLOCK --key HEX [--key-b]\n"
    "       cardstation m1 write BLOCK DATA --key HEX [--key-b] [--force]\n"
    "       cardstation m1 dump FILE (--key HEX [--key-b] | --keys KEYFILE) [--partial]\n"
    "       cardstation m1 restore FILE (--key HEX [--key-b] | --keys KEYFILE) [--trailers]\n"
    "       cardstation m1 value init|add|sub BLOCK VALUE --key HEX [--key-b]\n"
    "       cardstation m1 value read BLOCK --key HEX [--key-b]\n"
    "BLOCK is 0-63; DATA 16 bytes of hex; a key 6 bytes of hex, key A unless --key-b.\n"
    "A sector trailer (block 3, 7, ... 63: keys and access bits) is written only with\n"
    "--force: a wrong one locks its sector for good.\n"
    "dump reads the whole card into a raw 1024-byte file (64 blocks of 16 bytes), each\n"
    "sector with its key A, else its key B (also where key A opens it but may not read);\n"
    "key A, which never reads back, is filled in. Sectors are numbered 0-15. A dump\n"
    "that misses a sector leaves FILE as it was; --partial writes what was read.\n"
    "restore writes such a file back, key A else key B as dump: the data blocks of every\n"
    "sector (never block 0); the trailers (keys and access bits) only with --trailers.\n"
    "value: BLOCK a data block (not 0, not a trailer) as a value block: init makes it one\n"
    "holding VALUE (a signed 32-bit number), add and sub change it by VALUE (0 to\n"
    "2147483647); each then reads the value back. The sector's access bits decide which\n"
    "key may do which.\n"
    "KEYFILE: one line per sector \"SECTOR KEYA KEYB\" (\"-\" for a key not known), or a\n"
    "1024-byte dump whose trailers hold the keys.\n";

// Block 4·s + 3 holds sector s's keys and access bits.
bool IsTrailer(int block) { return block % 4 == 3; }

// The one key of a single-block command. The type goes unchanged to M1_DirectAuthKey, so its
// numbering must stay that of the library.
struct KeyChoice {
  Bytes key;
  int type = 0;  // 0 key A, 1 key B
};

// --key HEX [--key-b]; nullopt with `error` set when absent or malformed.
std::optional<KeyChoice> KeyFrom(const Args& args, std::string& error) {
  const auto key = HexOption(args, "--key", 6, 6, error);
  if (!key) return std::nullopt;
  return KeyChoice{*key, args.flags.count("--key-b") ? 1 : 0};
}

// --key or --keys, for the whole-card commands.
std::optional<CardKeys> CardKeysFrom(const Args& args, std::string& error) {
  const auto file = args.values.find("--keys");
  const bool single = args.values.count("--key") != 0;
  // Giving both is an error rather than one quietly winning, because they could name different
  // keys for the same sector.
  if (file != args.values.end() && single) {
    error = "--key or --keys, not both";
    return std::nullopt;
  }
  if (file != args.values.end()) return ReadKeysFile(file->second, error);
  if (!single) {
    error = "--key HEX or --keys KEYFILE is required";
    return std::nullopt;
  }
  const auto key = KeyFrom(args, error);
  if (!key) return std::nullopt;
  // Only one of the two slots is filled in each sector, so WithSectorKey makes a single attempt
  // per sector with --key and has no second key to fall back on.
  return SameKeyEverywhere(key->key, key->type == 1);
}

// An M1 card says so in bit 3 of its SAK; a CPU card alone in the field answers the
// scan too (SAK 20), and its refusal of the M1 commands would read as a wrong key.
bool NoM1Card(const ScanResult& scan) {
  // The M1 bit is tested first, so a card that sets both bits, such as SAK 28, counts as an M1
  // card. SAK 08 and 18 pass as well; SAK 20 gets the CPU card message, and SAK 00 the general
  // one.
  if (scan.sak & 0x08) return false;
  if (scan.sak & 0x20) {
    std::fprintf(stderr, "cardstation: no M1 card in the field: a CPU card answered (SAK %02X)\n", scan.sak);
  } else {
    std::fprintf(stderr, "cardstation: no M1 card in the field: the card that answered has SAK %02X\n",
                 scan.sak);
  }
  return true;
}

// Scan and authenticate the sector of `block`; prints what failed.
int Reach(const CorvexApi& api, int block, const KeyChoice& key) {
  const ScanResult scan = ScanCard(api);
  if (scan.code != 0) return Failed("card scan", scan.code);
  if (NoM1Card(scan)) return kExitFailed;
  // Integer division gives the sector: block 13 is in sector 3. This authentication is what the
  // later read, write or value call on the block depends on, so callers go on only after kExitOk.
  const int code = api.M1_DirectAuthKey(key.type, block / 4, key.key.data());
  if (code != 0) return Failed("authentication of sector " + std::to_string(block / 4), code);
  return kExitOk;
}

// Before a whole-card command: a card is there and it is an M1 card.
int CheckM1Card(const CorvexApi& api) {
  // No key is tried here. Without this check a missing or wrong card would show up as 16 sectors
  // refused one after another, as if the keys were at fault.
  const ScanResult scan = ScanCard(api);
  if (scan.code != 0) return Failed("card scan", scan.code);
  return NoM1Card(scan) ? kExitFailed : kExitOk;
}

// NoM1Card is left out on purpose of the verb: scan reports whichever card answers, a CPU card
// included.
int Scan(const CorvexApi& api) {
  const ScanResult scan = ScanCard(api);
  if (scan.code != 0) return Failed("card scan", scan.code);
  std::printf("card found: serial %08X, ATQA %02X, SAK %02X\n", scan.serial, scan.atqa, scan.sak);
  return kExitOk;
}

// Runs `work` on `sector` opened with key A, else key B, each after a fresh scan (a
// refused authentication or operation leaves a card idle): a key that authenticates but
// may not read or write what `work` needs gives way to the other. The key type that did
// it, or -1.
int WithSectorKey(const CorvexApi& api, int sector, const SectorKeys& keys,
                  const std::function<bool()>& work) {
  // The index in this array is also the key type handed to the library, so key A must stay first.
  const std::optional<Bytes>* tries[2] = {&keys.a, &keys.b};
  for (int type = 0; type < 2; ++type) {
    if (!*tries[type]) continue;
    // The order of the three conditions matters: the scan selects the card, the authentication
    // opens the sector, and only then does `work` run. If `work` fails part way with key A, it
    // runs again from its start with key B, so it must be repeatable. With key A refusing the
    // third block of a sector, key B reads the first two again as well.
    if (ScanCard(api).code == 0 && api.M1_DirectAuthKey(type, sector, (*tries[type])->data()) == 0 &&
        work()) {
      return type;
    }
  }
  return -1;
}

// One line per sector as it is done, counted from 0 like every other sector number:
// "sector 5 (6 of 16) read with key A".
void Progress(int sector, const char* outcome) {
  std::printf("sector %d (%d of %d) %s\n", sector, sector + 1, kM1Sectors, outcome);
  // Without the flush, output sent to a pipe or file would be held back and the lines would not
  // appear as the sectors are done.
  std::fflush(stdout);
}

// "sector 2" or "sectors 1, 2".
std::string SectorList(const std::vector<int>& sectors) {
  std::string text = sectors.size() == 1 ? "sector " : "sectors ";
  for (std::size_t i = 0; i < sectors.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(sectors[i]);
  return text;
}

// The card is read into memory first and FILE is written in one go at the end. A sector that fails
// is noted and the loop goes on, so one run names every sector that the keys do not open.
int Dump(const CorvexApi& api, const std::string& file, const CardKeys& keys, bool partial) {
  if (const int code = CheckM1Card(api); code != kExitOk) return code;
  Bytes image(kM1ImageSize, 0);
  std::vector<int> missed;
  for (int sector = 0; sector < kM1Sectors; ++sector) {
    const SectorKeys& sectorKeys = keys[static_cast<std::size_t>(sector)];
    const int type = WithSectorKey(api, sector, sectorKeys, [&] {
      for (int i = 0; i < 4; ++i) {
        // Each block has its own 16 bytes at block number times 16: block 2 of sector 5 is block
        // 22, at offset 352. A second attempt with key B writes over the same places.
        if (api.M1_ReadCard(sector * 4 + i, &image[static_cast<std::size_t>(sector * 4 + i) * 16]) != 0) {
          return false;
        }
      }
      return true;
    });
    if (type < 0) {
      Progress(sector, "not readable with the keys given");
      missed.push_back(sector);
      continue;
    }
    Progress(sector, type == 0 ? "read with key A" : "read with key B");
    // Key A never reads back, and key B does not where it is a key: the dump holds the
    // keys that were given for the sector.
    std::uint8_t* trailer = &image[static_cast<std::size_t>(sector * 4 + 3) * 16];
    // Key A is filled in even when key B did the reading. In sector 5 the trailer starts at offset
    // 368, so key A takes bytes 368 to 373 and key B starts at 378; the four access bytes between
    // them stay as the card gave them.
    if (sectorKeys.a) std::copy(sectorKeys.a->begin(), sectorKeys.a->end(), trailer);
    // WithSectorKey returns 1 only for a sector whose key B is set, so the optional needs no test
    // here.
    if (type == 1) std::copy(sectorKeys.b->begin(), sectorKeys.b->end(), trailer + 10);
  }
  // This test must stay ahead of WriteWholeFile: it is what keeps an earlier good dump from being
  // replaced by an incomplete one.
  if (!missed.empty() && !partial) {
    std::fprintf(stderr,
                 "cardstation: %s could not be read; %s is left as it was "
                 "(--partial writes what was read)\n",
                 SectorList(missed).c_str(), file.c_str());
    return kExitFailed;
  }
  if (!WriteWholeFile(file, image)) return kExitFailed;
  // A partial dump still ends with kExitFailed although the file was written, so a script cannot
  // take it for a complete one.
  if (!missed.empty()) {
    std::printf("partial dump written to %s (1024 bytes): %s missing, left as zeros\n",
                file.c_str(), SectorList(missed).c_str());
    std::fprintf(stderr, "cardstation: %zu of %d sectors could not be read\n", missed.size(), kM1Sectors);
    return kExitFailed;
  }
  std::printf("dump written to %s (1024 bytes)\n", file.c_str());
  return kExitOk;
}

// A block as spaced hex; in a trailer, key A (which a card never gives back) as "??".
std::string BlockText(int block, const unsigned char* data) {
  if (!IsTrailer(block)) return SpacedHex(data, 16);
  // Skips the 6 bytes of key A and shows the other 10: four access bytes and the six of key B.
  return "?? ?? ?? ?? ?? ?? " + SpacedHex(data + 6, 10) + " (key A is never read back)";
}

// The dump `restore` writes, checked before the reader is opened: 1024 bytes, and with
// `trailers` access bits that agree with their inverted copies.
std::optional<Bytes> RestoreImage(const std::string& file, bool trailers, int& exitCode) {
  Bytes image;
  std::string error;
  if (!ReadWholeFile(file, image, error)) {
    std::fprintf(stderr, "cardstation: %s\n", error.c_str());
    exitCode = kExitFailed;
    return std::nullopt;
  }
  // A wrong size counts as a usage error, since the operand names something other than a dump; a
  // file that cannot be read is an ordinary failure.
  if (image.size() != kM1ImageSize) {
    std::fprintf(stderr, "cardstation: %s holds %zu bytes; a card dump is 1024\n", file.c_str(), image.size());
    exitCode = kExitUsage;
    return std::nullopt;
  }
  // Without `trailers` the loop does not run at all, as the trailers in the file will not be
  // written. With it, all sixteen are checked before the first write, so a bad trailer in sector
  // 15 stops the restore while sector 0 is still untouched. The access bytes of sector 2 are at (2
  // * 4 + 3) * 16 + 6 = 182.
  for (int sector = 0; trailers && sector < kM1Sectors; ++sector) {
    if (!AccessBitsConsistent(&image[static_cast<std::size_t>(sector * 4 + 3) * 16 + 6])) {
      std::fprintf(stderr, "cardstation: the trailer of sector %d in %s has inconsistent access bits; nothing written\n",
                   sector, file.c_str());
      exitCode = kExitFailed;
      return std::nullopt;
    }
  }
  return image;
}

// `keys` must open the card as it is now; the keys in the image's trailers take effect only once
// written. A failed sector does not stop the others, and nothing is rolled back: a sector reported
// as not written may already hold some of its new blocks.
int Restore(const CorvexApi& api, const std::string& file, const Bytes& image, const CardKeys& keys,
            bool trailers) {
  if (const int code = CheckM1Card(api); code != kExitOk) return code;
  std::vector<int> missed;
  for (int sector = 0; sector < kM1Sectors; ++sector) {
    const int last = trailers ? 3 : 2;
    const bool ok = WithSectorKey(api, sector, keys[static_cast<std::size_t>(sector)], [&] {
                      // Sector 0 starts at 1 to pass over block 0, the manufacturer block. Sector
                      // 5 writes blocks 20 to 22, and 23 as well with `trailers`. The trailer has
                      // to come last: the data blocks are written under the old keys and access
                      // bits, and a retry with key B can never follow a trailer write that
                      // succeeded, when the old keys might no longer fit.
                      for (int i = sector == 0 ? 1 : 0; i <= last; ++i) {
                        const int block = sector * 4 + i;
                        if (api.M1_WriteCard(block, &image[static_cast<std::size_t>(block) * 16]) != 0) {
                          return false;
                        }
                      }
                      return true;
                    }) >= 0;
    if (!ok) missed.push_back(sector);
    Progress(sector, ok ? "written" : "not written");
  }
  if (!missed.empty()) {
    std::fprintf(stderr, "cardstation: %zu of %d sectors not written (%s)\n", missed.size(), kM1Sectors,
                 SectorList(missed).c_str());
    return kExitFailed;
  }
  std::printf("%s written to the card%s\n", file.c_str(), trailers ? " with its trailers" : "");
  return kExitOk;
}


// m1 value init|read|add|sub: the reader's value-block commands on one data block.
int Value(const CorvexApi& api, const std::string& op, int block, long value) {
  const std::string where = "block " + std::to_string(block);
  int code = 0;
  if (op == "init") {
    if ((code = api.M1_initValue(block, static_cast<int>(value))) != 0) return Failed("making " + where + " a value block", code);
  } else if (op == "add") {
    if ((code = api.M1_AddVal(block, static_cast<int>(value))) != 0) return Failed("adding to " + where, code);
  } else if (op == "sub") {
    if ((code = api.M1_DecVal(block, static_cast<int>(value))) != 0) return Failed("subtracting from " + where, code);
  }
  int now = 0;
  // The printed value comes from the card, not from arithmetic here, so it shows what the
  // operation really left. A failure at this point does not mean that the change before it failed.
  if ((code = api.M1_ReadVal(block, &now)) != 0) return Failed("reading the value of " + where, code);
  std::printf("%s holds the value %d\n", where.c_str(), now);
  return kExitOk;
}

}  // namespace

// The command line, the keys and a restore image are all checked before the reader is opened, so
// mistakes in them never reach a card. Whole-card verbs then handle their own scans, while
// single-block verbs share the Reach call.
int RunM1(const Words& words) {
  // This comes before the help and the parsing because RunSornM1 takes the untouched words; the
  // options accepted below do not include --library.
  if (WantsSornCard(words)) return RunSornM1(words);
  if (WantsHelp(words)) return ShowUsage(kUsage);
  const Args args = ParseArgs(words, {"--key", "--keys"}, {"--key-b", "--trailers", "--force", "--partial"});
  if (!args.ok) return UsageError(args.error, kUsage);
  auto pos = args.positional;
  if (pos.empty()) return UsageError("m1 needs a verb", kUsage);
  // "value OP" is one verb: m1 value init BLOCK VALUE.
  std::string valueOp;
  if (pos[0] == "value") {
    if (pos.size() < 2) return UsageError("m1 value needs init, read, add or sub", kUsage);
    valueOp = pos[1];
    if (valueOp != "init" && valueOp != "read" && valueOp != "add" && valueOp != "sub") {
      return UsageError("unknown m1 value verb " + valueOp, kUsage);
    }
    // Dropping "value" puts the operands where the other verbs have them: "value init 5 100"
    // becomes "init 5 100", with the block in pos[1] and the value in pos[2].
    pos.erase(pos.begin());
  }
  const std::string verb = valueOp.empty() ? pos[0] : "value " + valueOp;
  const std::size_t operands = pos.size() - 1;
  // scan takes none; write and value init, add and sub take two; the rest take one. An unknown
  // verb also gets 1 here, but the next check refuses it before the number is used.
  const std::size_t wanted = verb == "scan"                                        ? 0
                             : verb == "write" || (!valueOp.empty() && valueOp != "read") ? 2
                                                                                    : 1;
  if (valueOp.empty() && verb != "scan" && verb != "read" && verb != "write" && verb != "dump" &&
      verb != "restore") {
    return UsageError("unknown m1 verb " + verb, kUsage);
  }
  if (operands != wanted) {
    return UsageError(OperandCountError("m1 " + verb, wanted, operands), kUsage);
  }
  std::string error;
  std::optional<KeyChoice> key;
  std::optional<CardKeys> cardKeys;
  std::optional<long> block;
  std::optional<Bytes> data;
  std::optional<long> value;
  std::optional<Bytes> image;
  if (verb == "read" || verb == "write" || !valueOp.empty()) {
    if (!(block = ParseNumberArg("BLOCK", pos[1], 0, kBlocks - 1, error))) return UsageError(error, kUsage);
    const int b = static_cast<int>(*block);
    if (!valueOp.empty()) {
      // Unlike write, the value verbs have no --force for a trailer: value data there would
      // replace the sector's keys and access bits.
      if (b == 0 || IsTrailer(b)) {
        return UsageError("block " + std::to_string(b) + " is " +
                              (b == 0 ? std::string("the manufacturer block")
                                      : "the trailer of sector " + std::to_string(b / 4)) +
                              "; a value block is a data block (1, 2, 4, 5, 6, 8, ... 62)",
                          kUsage);
      }
      // init takes any 32-bit value; add and sub an amount that is not negative.
      const long min = valueOp == "init" ? -2147483647L - 1 : 0;
      if (valueOp != "read" && !(value = ParseNumberArg("VALUE", pos[2], min, 2147483647L, error))) {
        return UsageError(error, kUsage);
      }
    }
    if (verb == "write" && !(data = ParseHexArg("DATA", pos[2], 16, 16, error))) return UsageError(error, kUsage);
    if (!(key = KeyFrom(args, error))) return UsageError(error, kUsage);
    if (verb == "write" && IsTrailer(b) && !args.flags.count("--force")) {
      return UsageError("block " + std::to_string(b) + " is the trailer of sector " + std::to_string(b / 4) +
                            " (its keys and access bits); a wrong one locks the sector for good. "
                            "Add --force to write it.",
                        kUsage);
    }
  } else if (verb == "dump" || verb == "restore") {
    if (!(cardKeys = CardKeysFrom(args, error))) return UsageError(error, kUsage);
  }
  const bool trailers = args.flags.count("--trailers") != 0;
  int exitCode = kExitOk;
  // Reading the file this early means a missing or unsuitable dump is reported even with no reader
  // attached. RestoreImage has set exitCode whenever it gives nothing back.
  if (verb == "restore" && !(image = RestoreImage(pos[1], trailers, exitCode))) return exitCode;

  auto session = ReaderSession::Open(exitCode);
  if (!session) return exitCode;
  const CorvexApi& api = session->api();
  if (verb == "scan") return Scan(api);
  if (verb == "dump") return Dump(api, pos[1], *cardKeys, args.flags.count("--partial") != 0);
  if (verb == "restore") return Restore(api, pos[1], *image, *cardKeys, trailers);
  const int b = static_cast<int>(*block);
  // scan, dump and restore have returned by now, so the verbs left are those for which `block` and
  // `key` were filled in above.
  if ((exitCode = Reach(api, b, *key)) != kExitOk) return exitCode;
  // The 0 stands in for "value read", which takes no VALUE and does not use the argument.
  if (!valueOp.empty()) return Value(api, valueOp, b, value.value_or(0));
  if (verb == "read") {
    unsigned char out[16] = {};
    const int code = api.M1_ReadCard(b, out);
    if (code != 0) return Failed("reading block " + std::to_string(b), code);
    std::printf("block %d: %s\n", b, BlockText(b, out).c_str());
    return kExitOk;
  }
  // Only write gets this far, so `data` is set and holds the 16 bytes ParseHexArg was asked for.
  const int code = api.M1_WriteCard(b, data->data());
  if (code != 0) return Failed("writing block " + std::to_string(b), code);
  std::printf("block %d written\n", b);
  return kExitOk;
}

}  // namespace cardstation
