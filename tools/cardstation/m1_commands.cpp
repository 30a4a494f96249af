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

constexpr int kBlocks = 64;

constexpr const char* kUsage =
    "usage: cardstation m1 scan [--library sorncard]\n"
    "       cardstation m1 read BLOCK --key HEX [--key-b]\n"
    "       cardstation m1 write BLOCK DATA --key HEX [--key-b] [--force]\n"
    "       cardstation m1 dump FILE (--key HEX [--key-b] | --keys KEYFILE) [--partial]\n"
    "       cardstation m1 restore FILE (--key HEX [--key-b] | --keys KEYFILE) [--trailers]\n"
    "BLOCK is 0-63; DATA 16 bytes of hex; a key 6 bytes of hex, key A unless --key-b.\n"
    "A sector trailer (block 3, 7, ... 63: keys and access bits) is written only with\n"
    "--force: a wrong one locks its sector for good.\n"
    "dump reads the whole card into a raw 1024-byte file (64 blocks of 16 bytes), each\n"
    "sector with its key A, else its key B (also where key A opens it but may not read);\n"
    "key A, which never reads back, is filled in. Sectors are numbered 0-15. A dump\n"
    "that misses a sector leaves FILE as it was; --partial writes what was read.\n"
    "restore writes such a file back, key A else key B as dump: the data blocks of every\n"
    "sector (never block 0); the trailers (keys and access bits) only with --trailers.\n"
    "KEYFILE: one line per sector \"SECTOR KEYA KEYB\" (\"-\" for a key not known), or a\n"
    "1024-byte dump whose trailers hold the keys.\n";

// Block 4·s + 3 holds sector s's keys and access bits.
bool IsTrailer(int block) { return block % 4 == 3; }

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
  return SameKeyEverywhere(key->key, key->type == 1);
}

// Scan and authenticate the sector of `block`; prints what failed.
int Reach(const CorvexApi& api, int block, const KeyChoice& key) {
  const ScanResult scan = ScanCard(api);
  if (scan.code != 0) return Failed("card scan", scan.code);
  const int code = api.M1_DirectAuthKey(key.type, block / 4, key.key.data());
  if (code != 0) return Failed("authentication of sector " + std::to_string(block / 4), code);
  return kExitOk;
}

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
  const std::optional<Bytes>* tries[2] = {&keys.a, &keys.b};
  for (int type = 0; type < 2; ++type) {
    if (!*tries[type]) continue;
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
  std::fflush(stdout);
}

// "sector 2" or "sectors 1, 2".
std::string SectorList(const std::vector<int>& sectors) {
  std::string text = sectors.size() == 1 ? "sector " : "sectors ";
  for (std::size_t i = 0; i < sectors.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(sectors[i]);
  return text;
}

int Dump(const CorvexApi& api, const std::string& file, const CardKeys& keys, bool partial) {
  Bytes image(kM1ImageSize, 0);
  std::vector<int> missed;
  for (int sector = 0; sector < kM1Sectors; ++sector) {
    const SectorKeys& sectorKeys = keys[static_cast<std::size_t>(sector)];
    const int type = WithSectorKey(api, sector, sectorKeys, [&] {
      for (int i = 0; i < 4; ++i) {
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
    if (sectorKeys.a) std::copy(sectorKeys.a->begin(), sectorKeys.a->end(), trailer);
    if (type == 1) std::copy(sectorKeys.b->begin(), sectorKeys.b->end(), trailer + 10);
  }
  if (!missed.empty() && !partial) {
    std::fprintf(stderr,
                 "cardstation: %s could not be read; %s is left as it was "
                 "(--partial writes what was read)\n",
                 SectorList(missed).c_str(), file.c_str());
    return kExitFailed;
  }
  if (!WriteWholeFile(file, image)) return kExitFailed;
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
  return "?? ?? ?? ?? ?? ?? " + SpacedHex(data + 6, 10) + " (key A is never read back)";
}

// The access bits of a trailer with their inverted copies in order; a trailer whose
// copies disagree would block its sector for good.
bool AccessBitsConsistent(const std::uint8_t* trailer) {
  const unsigned b6 = trailer[6], b7 = trailer[7], b8 = trailer[8];
  return (b6 & 0x0F) == (~b7 >> 4 & 0x0F) && (b6 >> 4) == (~b8 & 0x0F) &&
         (b7 & 0x0F) == (~b8 >> 4 & 0x0F);
}

int Restore(const CorvexApi& api, const std::string& file, const CardKeys& keys, bool trailers) {
  std::ifstream in(file, std::ios::binary);
  const Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) {
    std::fprintf(stderr, "cardstation: cannot read %s\n", file.c_str());
    return kExitFailed;
  }
  if (image.size() != kM1ImageSize) {
    std::fprintf(stderr, "cardstation: %s holds %zu bytes; a card dump is 1024\n", file.c_str(), image.size());
    return kExitUsage;
  }
  if (trailers) {
    for (int sector = 0; sector < kM1Sectors; ++sector) {
      if (!AccessBitsConsistent(&image[static_cast<std::size_t>(sector * 4 + 3) * 16])) {
        std::fprintf(stderr, "cardstation: the trailer of sector %d in %s has inconsistent access bits; nothing written\n",
                     sector, file.c_str());
        return kExitFailed;
      }
    }
  }
  std::vector<int> missed;
  for (int sector = 0; sector < kM1Sectors; ++sector) {
    const int last = trailers ? 3 : 2;
    const bool ok = WithSectorKey(api, sector, keys[static_cast<std::size_t>(sector)], [&] {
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

}  // namespace

int RunM1(const Words& words) {
  if (WantsSornCard(words)) return RunSornM1(words);
  if (WantsHelp(words)) return ShowUsage(kUsage);
  const Args args = ParseArgs(words, {"--key", "--keys"}, {"--key-b", "--trailers", "--force", "--partial"});
  if (!args.ok) return UsageError(args.error, kUsage);
  const auto& pos = args.positional;
  if (pos.empty()) return UsageError("m1 needs a verb", kUsage);
  const std::string& verb = pos[0];
  const std::size_t operands = pos.size() - 1;
  const std::size_t wanted = verb == "scan" ? 0 : verb == "write" ? 2 : 1;
  if (verb != "scan" && verb != "read" && verb != "write" && verb != "dump" && verb != "restore") {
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
  if (verb == "read" || verb == "write") {
    if (!(block = ParseNumberArg("BLOCK", pos[1], 0, kBlocks - 1, error))) return UsageError(error, kUsage);
    if (verb == "write" && !(data = ParseHexArg("DATA", pos[2], 16, 16, error))) return UsageError(error, kUsage);
    if (!(key = KeyFrom(args, error))) return UsageError(error, kUsage);
    const int b = static_cast<int>(*block);
    if (verb == "write" && IsTrailer(b) && !args.flags.count("--force")) {
      return UsageError("block " + std::to_string(b) + " is the trailer of sector " + std::to_string(b / 4) +
                            " (its keys and access bits); a wrong one locks the sector for good. "
                            "Add --force to write it.",
                        kUsage);
    }
  } else if (verb == "dump" || verb == "restore") {
    if (!(cardKeys = CardKeysFrom(args, error))) return UsageError(error, kUsage);
  }

  int exitCode = kExitOk;
  auto session = ReaderSession::Open(exitCode);
  if (!session) return exitCode;
  const CorvexApi& api = session->api();
  if (verb == "scan") return Scan(api);
  if (verb == "dump") return Dump(api, pos[1], *cardKeys, args.flags.count("--partial") != 0);
  if (verb == "restore") return Restore(api, pos[1], *cardKeys, args.flags.count("--trailers") != 0);
  const int b = static_cast<int>(*block);
  if ((exitCode = Reach(api, b, *key)) != kExitOk) return exitCode;
  if (verb == "read") {
    unsigned char out[16] = {};
    const int code = api.M1_ReadCard(b, out);
    if (code != 0) return Failed("reading block " + std::to_string(b), code);
    std::printf("block %d: %s\n", b, BlockText(b, out).c_str());
    return kExitOk;
  }
  const int code = api.M1_WriteCard(b, data->data());
  if (code != 0) return Failed("writing block " + std::to_string(b), code);
  std::printf("block %d written\n", b);
  return kExitOk;
}

}  // namespace cardstation
