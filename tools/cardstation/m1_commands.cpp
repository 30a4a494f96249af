// m1 scan | read | write | dump: M1 cards through Corvex.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "reader_session.h"
#include "sorncard_api.h"

namespace cardstation {

namespace {

constexpr int kBlocks = 64;
constexpr int kSectors = 16;

void Usage() {
  std::fprintf(stderr,
               "usage: cardstation m1 scan\n"
               "       cardstation m1 read BLOCK --key HEX [--key-b]\n"
               "       cardstation m1 write BLOCK HEX --key HEX [--key-b] [--force]\n"
               "       cardstation m1 dump FILE --key HEX [--key-b] [--partial]\n"
               "BLOCK is decimal or 0x-hex; --force is needed to write a sector trailer\n");
}

// Block 4·s + 3 holds sector s's keys and access bits.
bool IsTrailer(int block) { return block % 4 == 3; }

struct KeyChoice {
  Bytes key;
  int type = 0;  // 0 key A, 1 key B
};

std::optional<KeyChoice> KeyFrom(const Args& args) {
  const auto it = args.values.find("--key");
  if (it == args.values.end()) return std::nullopt;
  const auto key = ParseHex(it->second);
  if (!key || key->size() != 6) return std::nullopt;
  return KeyChoice{*key, args.flags.count("--key-b") ? 1 : 0};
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

std::string SectorList(const std::vector<int>& sectors) {
  std::string text;
  for (int sector : sectors) text += (text.empty() ? "" : ", ") + std::to_string(sector);
  return text;
}

// Writes `image` to `file` through a file beside it, put in place only once it is whole:
// an existing dump is never left cut short or overwritten by a failed write.
bool WriteWhole(const std::string& file, const Bytes& image) {
  const std::filesystem::path target(file);
  std::filesystem::path temporary = target;
  temporary += ".part";
  std::error_code ignored;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error && std::filesystem::exists(target, ignored)) {
    // Where a rename does not replace a file, the old dump goes only now.
    error.clear();
    std::filesystem::remove(target, error);
    if (!error) std::filesystem::rename(temporary, target, error);
  }
  if (error) std::filesystem::remove(temporary, ignored);
  return !error;
}

int Dump(const CorvexApi& api, const std::string& file, const KeyChoice& key, bool partial) {
  Bytes image(kBlocks * 16, 0);
  std::vector<int> missing;
  std::printf("reading sectors:");
  for (int sector = 0; sector < kSectors; ++sector) {
    std::printf(" %d", sector);
    std::fflush(stdout);
    bool ok = ScanCard(api).code == 0 &&
              api.M1_DirectAuthKey(key.type, sector, key.key.data()) == 0;
    for (int i = 0; ok && i < 4; ++i) {
      ok = api.M1_ReadCard(sector * 4 + i, &image[static_cast<std::size_t>(sector * 4 + i) * 16]) == 0;
    }
    if (!ok) {
      missing.push_back(sector);
      std::printf("(not readable with this key)");
      continue;
    }
    // Key A never reads back; the dump holds the key that opened the sector.
    if (key.type == 0) std::copy(key.key.begin(), key.key.end(), &image[static_cast<std::size_t>(sector * 4 + 3) * 16]);
  }
  std::printf("\n");
  if (!missing.empty() && !partial) {
    std::fprintf(stderr,
                 "cardstation: sectors %s could not be read; %s is left as it was "
                 "(--partial writes what was read)\n",
                 SectorList(missing).c_str(), file.c_str());
    return kExitFailed;
  }
  if (!WriteWhole(file, image)) {
    std::fprintf(stderr, "cardstation: cannot write %s\n", file.c_str());
    return kExitFailed;
  }
  if (!missing.empty()) {
    std::printf("partial dump written to %s (1024 bytes): sectors %s missing, left as zeros\n",
                file.c_str(), SectorList(missing).c_str());
    std::fprintf(stderr, "cardstation: %zu of 16 sectors could not be read\n", missing.size());
    return kExitFailed;
  }
  std::printf("dump written to %s (1024 bytes)\n", file.c_str());
  return kExitOk;
}

// A block as hex; in a trailer, key A (which a card never gives back) as "??".
std::string BlockText(int block, const unsigned char* data) {
  if (!IsTrailer(block)) return Hex(data, 16);
  return std::string(12, '?') + Hex(data + 6, 10) + " (key A is never read back)";
}

}  // namespace

int RunM1(const Words& words) {
  if (WantsSornCard(words)) return RunSornM1(words);
  const Args args = ParseArgs(words, {"--key"}, {"--key-b", "--force", "--partial"});
  const auto& pos = args.positional;
  if (!args.ok || pos.empty()) {
    if (!args.error.empty()) std::fprintf(stderr, "cardstation: %s\n", args.error.c_str());
    Usage();
    return kExitUsage;
  }
  const std::string& verb = pos[0];
  const auto key = KeyFrom(args);
  const auto block = pos.size() >= 2 ? ParseInt(pos[1], 0, kBlocks - 1) : std::nullopt;
  const std::optional<Bytes> data = pos.size() == 3 ? ParseHex(pos[2]) : std::nullopt;
  const bool valid = (verb == "scan" && pos.size() == 1) ||
                     (verb == "read" && pos.size() == 2 && block && key) ||
                     (verb == "write" && pos.size() == 3 && block && key && data && data->size() == 16) ||
                     (verb == "dump" && pos.size() == 2 && key);
  if (!valid) {
    Usage();
    return kExitUsage;
  }
  const int b = block ? static_cast<int>(*block) : 0;
  if (verb == "write" && IsTrailer(b) && !args.flags.count("--force")) {
    // A mistyped trailer can lock its sector for good.
    std::fprintf(stderr,
                 "cardstation: block %d is the trailer of sector %d (its keys and access "
                 "bits); a wrong one locks the sector for good. Add --force to write it.\n",
                 b, b / 4);
    return kExitUsage;
  }
  int exitCode = kExitOk;
  auto session = ReaderSession::Open(exitCode);
  if (!session) return exitCode;
  const CorvexApi& api = session->api();
  if (verb == "scan") return Scan(api);
  if (verb == "dump") return Dump(api, pos[1], *key, args.flags.count("--partial") != 0);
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
