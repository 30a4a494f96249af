// cardstation demo: one whole issuing run through the libraries an application uses: the
// CPU-card library (over the reader library, with the card-data library for M1 data),
// then the printer and its magnetic-stripe encoder. One line per step, then a summary.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "cardlib_api.h"
#include "cli.h"
#include "commands.h"
#include "library_locator.h"
#include "printer_api.h"
#include "printer_commands.h"
#include "printer_mag_commands.h"

namespace cardstation {

namespace {

constexpr int kAppendLength = 120;
// One item (tag 01, 14 value bytes) for record 1 of EF05 under DF01.
const unsigned char kDf01Item[] = {0x01, 0x0E, 'I', 'S', 'S', 'U', 'E', 'D', ' ',
                                   'C', 'A', 'R', 'D', ' ', '0', '1'};
const unsigned char kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr int kM1Bits = 128;        // one block
constexpr int kM1BitOffset = 1024;  // block 8, sector 2
constexpr int kKeyA = 1;

// The CPU card answers activation first, so ICCSet never reaches the M1 card while both
// are in the field: the M1 card is scanned through the card-data library itself, the same
// module the CPU-card library loaded, and its data then go through the forwarding exports.
int ScanM1Card(std::string& detail) {
  std::string error;
  const auto library = LoadStationLibrary("SORNCard", error);
  using ScanFn = int(STATION_CALL*)();
  ScanFn scan = nullptr;
  if (!library || !FindExport(*library, "iScanCard", scan, error)) {
    detail = error;
    return TALV_NO_CARD_DATA_LIBRARY;
  }
  return scan() & 0xFF;
}

// A record that says what it is: "ISSUE RECORD" and counting bytes.
void AppendRecord(unsigned char* record) {
  std::memcpy(record, "ISSUE RECORD", 12);
  for (int i = 12; i < kAppendLength; ++i) record[i] = static_cast<unsigned char>(i);
}

// A step whose data read back differ from those written: not a library code.
constexpr int kReadBackDiffers = -1;

std::string DemoResultText(int code) {
  if (code == kReadBackDiffers) return "the data read back differ from those written";
  return CardlibResultText(code);
}

// "differs from byte 12: reads 00 00 00, written 49 53 53".
std::string Difference(const unsigned char* read, const unsigned char* written, std::size_t length) {
  std::size_t first = 0;
  while (first < length && read[first] == written[first]) ++first;
  const std::size_t shown = std::min<std::size_t>(8, length - first);
  return "differs from byte " + std::to_string(first) + ": reads " + SpacedHex(read + first, shown) +
         ", written " + SpacedHex(written + first, shown);
}

// The records of an append-only file, `length` bytes each: reading records 1 to n works
// exactly while the file holds n of them. Doubling, then halving, keeps the reads few on
// a fresh card (one) and on a long-used one alike.
int CountRecords(const CardlibApi& api, const char* file, int length) {
  constexpr int kMostRecords = 254;
  std::vector<unsigned char> buffer;
  const auto holds = [&](int count) {
    buffer.resize(static_cast<std::size_t>(count * length));
    return api.iReadRec(0, file, buffer.data(), static_cast<unsigned>(buffer.size()), 0, count) == 0;
  };
  int low = 0, high = 1;  // low records are there; beyond high, not known yet
  while (high <= kMostRecords && holds(high)) {
    low = high;
    high = std::min(2 * high, kMostRecords + 1);
    if (low == kMostRecords) return low;
  }
  --high;  // more than high are not there
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (holds(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

int CardSteps() {
  int exitCode = kExitOk;
  auto session = CardlibSession::Open(kCardlibChoices[0].option, exitCode);
  // No reader to open: exit 4, as for every command.
  if (!session) return exitCode == CardlibExit(TALV_OPEN_FAILED) ? kExitNoReader : exitCode;
  const CardlibApi& api = session->api();
  const char* key = reinterpret_cast<const char*>(kTransportKey);
  int records = 0;  // in EF07 before the demo's own
  const DemoStep steps[] = {
      {"card-data library probed, reader opened",
       [&](std::string& detail) {
         char version[32] = {};
         api.GetVersion(version);
         detail = version;
         return session->cardDataLibrary() ? 0 : static_cast<int>(TALV_NO_CARD_DATA_LIBRARY);
       }},
      {"PSAM prepared (reset, DF01, PIN)",
       [&](std::string& detail) {
         std::string answer, problem;
         const int code = session->PreparePsam(answer, problem);
         detail = code == 0 ? "answer to reset " + SpacedText(answer) : problem;
         return code;
       }},
      {"card identified",
       [&](std::string& detail) {
         unsigned char type = 0;
         std::string text;
         const int code = session->IdentifyCard(type, text);
         detail = (type == TALV_CARD_CPU ? "CPU card, ATS " + SpacedText(text) : "not a CPU card: " + text);
         return code == 0 && type != TALV_CARD_CPU ? static_cast<int>(TALV_NO_CARD) : code;
       }},
      {"120-byte record appended to EF07 (secured)",
       [&](std::string& detail) {
         unsigned char record[kAppendLength];
         AppendRecord(record);
         int code = api.iSelectFile(0, "DF02");
         if (code != 0) return code;
         records = CountRecords(api, "EF07", kAppendLength);
         code = api.iAppendRec("EF07", record, kAppendLength);
         if (code == 0) {
           detail = "under DF02, record " + std::to_string(records + 1);
         } else if (records > 0) {
           // An append-only file takes no record once it is full, and the card then
           // refuses the append as any other.
           detail = "EF07 already holds " + Count(records, "record") +
                    " and took no more: a full append-only file needs a fresh card (on the "
                    "simulator: station-sim ctl cpu fresh)";
         }
         return code;
       }},
      {"EF07 appended record read back",
       [&](std::string& detail) {
         unsigned char record[kAppendLength];
         AppendRecord(record);
         // The appended record is the last one: records 1 to records + 1, back to back.
         std::vector<unsigned char> back(static_cast<std::size_t>((records + 1) * kAppendLength));
         const int code = api.iReadRec(0, "EF07", back.data(), static_cast<unsigned>(back.size()), 0, records + 1);
         if (code != 0) return code;
         const unsigned char* last = back.data() + static_cast<std::size_t>(records) * kAppendLength;
         if (std::memcmp(last, record, kAppendLength) != 0) {
           detail = "record " + std::to_string(records + 1) + " " + Difference(last, record, kAppendLength);
           return kReadBackDiffers;
         }
         detail = "record " + std::to_string(records + 1) + " equal, 120 bytes";
         return 0;
       }},
      {"record written under DF01 (secured)",
       [&](std::string& detail) {
         int code = api.iSelectFile(0, "DDF1");
         if (code == 0) code = api.iSelectFile(0, "DF01");
         if (code == 0) code = api.iWriteRec(0, "EF05", kDf01Item, sizeof kDf01Item, 1, 1);
         unsigned char back[256] = {};
         if (code == 0) code = api.iReadRec(0, "EF05", back, sizeof back, 0, 1);
         if (code == 0 && std::memcmp(back, kDf01Item, sizeof kDf01Item) != 0) {
           detail = "EF05 record 1 " + Difference(back, kDf01Item, sizeof kDf01Item);
           return kReadBackDiffers;
         }
         detail = "EF05 record 1, read back equal";
         return code;
       }},
      {"external authentication (type 2, DF01)",
       [&](std::string&) { return api.iUCardAuthSys(2); }},
      {"record signed (EF05 record 1, DDF1)",
       [&](std::string&) {
         const int code = api.iSelectFile(0, "DDF1");
         return code != 0 ? code : api.iSignRec("EF05", 1, 1);
       }},
      {"M1 data written and read back",
       [&](std::string& detail) {
         unsigned char data[16], back[16] = {};
         std::memcpy(data, "ISSUED CARD 0001", 16);
         int code = ScanM1Card(detail);
         if (code == 0) code = api.iWriteBin(2, key, data, kKeyA, kM1Bits, kM1BitOffset);
         if (code == 0) code = api.iReadBin(2, key, back, kM1Bits, kM1BitOffset);
         if (code == 0 && std::memcmp(back, data, 16) != 0) {
           detail = "block 8 " + Difference(back, data, 16);
           return kReadBackDiffers;
         }
         detail = "block 8: \"ISSUED CARD 0001\"";
         return code;
       }},
  };
  return RunDemoSteps('C', steps, DemoResultText);
}

// The newest picture the simulated printer drew of the default queue's cards
// ($CARDSTATION_VBUS/printed/<queue>/card-NNNN-front.png); empty off the simulator.
std::string NewestCardPicture() {
  const char* bus = std::getenv("CARDSTATION_VBUS");
  if (bus == nullptr || *bus == '\0') return {};
  std::error_code ec;
  std::string newest;
  const std::filesystem::path pile = std::filesystem::path(bus) / "printed" / kDefaultQueue;
  for (const auto& entry : std::filesystem::directory_iterator(pile, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card-") && name.ends_with("-front.png") && name > newest) newest = name;
  }
  return newest.empty() ? std::string() : (pile / newest).string();
}

}  // namespace

int RunDemo(const Words& words) {
  static constexpr const char* kUsage =
      "usage: cardstation demo\n"
      "A whole issuing run through the CPU-card library and the printer \"Card Printer A\":\n"
      "the PSAM prepared, the card identified, a 120-byte record appended to EF07 under\n"
      "secure messaging and read back, a record written under DF01, external\n"
      "authentication, a record signed, M1 data written and read back; then the card\n"
      "printed, its magnetic stripe encoded and verified, and the card ejected.\n";
  if (WantsHelp(words)) return ShowUsage(kUsage);
  if (!words.empty()) return UsageError("demo takes no arguments", kUsage);
  std::printf("card issuing demo\n");
  const std::string pictureBefore = NewestCardPicture();
  const auto start = std::chrono::steady_clock::now();
  const char* stage = "card";
  int code = CardSteps();
  if (code == kExitOk) {
    std::printf("card issued: secured records, authentication, signature and M1 data done\n");
    stage = "printer";
    code = RunPrinterDemo();
  }
  if (code == kExitOk) {
    stage = "magnetic stripe";
    code = RunMagDemo();
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  if (code == kExitOk) {
    const std::string picture = NewestCardPicture();
    const std::string named = picture != pictureBefore ? "; the card's picture: " + picture : "";
    std::printf("summary: card steps, printing, encoding and ejection done in %lld ms%s\n",
                static_cast<long long>(ms), named.c_str());
  } else {
    std::printf("summary: the issuing run stopped in the %s steps after %lld ms\n", stage,
                static_cast<long long>(ms));
  }
  return code;
}

}  // namespace cardstation
