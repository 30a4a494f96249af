/*
 * Carries out the card operations as reader commands over the HID link. ScanCard opens the link if
 * needed, stores part of the reader's status in the shared state and selects a card; reads, writes
 * and key changes rely on that selection, because a sector can only be authenticated on a selected
 * card. Bit-range transfers run in cardbits, which calls back through HidBlocks for authentication
 * and block access. Key changes authenticate the sector themselves and then write its trailer.
 * Probe and ScanCard also leave their result in the shared last error byte.
 */
#include "sorncard/hid_reader_device.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "readerlink/device_commands.h"
#include "readerlink/low_byte.h"
#include "readerlink/m1_commands.h"
#include "readerlink/open_reader.h"
#include "readerlink/result_codes.h"
#include "sorncard/bits/bit_transfer.h"
#include "sorncard/result_codes.h"

namespace sorncard {
namespace {

using readerlink::LowByte;

// Key type byte of the reader: key select 0 means key B (type 1), anything else key A.
std::uint32_t KeyTypeOf(std::int32_t keySelect) { return LowByte(keySelect) == 0 ? 1u : 0u; }

// Status record bytes kept in the device information block.
constexpr std::size_t kKeptRecordFrom = 18;
// Bytes 18 to 29 are read, so the status record must have at least 30 bytes, and this count must
// not exceed the 16-byte block it is copied into.
constexpr std::size_t kKeptRecordBytes = 12;

// The trailer test routine: sector 2 of a card with the published transport keys,
// rewritten to the delivery access setting (under which key A writes the trailer) with
// key B, then to the setting under which only key B writes it with key A; three rounds.
constexpr std::array<std::uint8_t, 6> kTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
struct TrailerStep {
  std::array<std::uint8_t, 4> access;
  std::int32_t keySelect;
};
// The order matters: each step authenticates with the key that the setting left by the other step
// allows to write the trailer, so the pair can be repeated.
constexpr TrailerStep kTrailerSteps[] = {
    {{0xFF, 0x07, 0x80, 0x69}, 0},  // key select 0: key B
    {{0x08, 0x77, 0x8F, 0x69}, 1},  // key select 1: key A
};
constexpr std::int32_t kTestSector = 2;
constexpr int kTestRounds = 3;

// There is no mode 1; ChangeKeyEx refuses it like any other unlisted value. The first two modes
// take the access bytes from the card's present trailer, kWholeTrailer takes them from the caller.
enum ChangeMode : std::uint8_t { kKeyAOnly = 0, kBothKeys = 2, kWholeTrailer = 3 };

// The HID reader's block commands for one bit-range transfer, with the LED lit around it.
class HidBlocks final : public cardbits::BlockDevice {
 public:
  HidBlocks(HidReaderDevice& device, readerlink::Exchanger& link) : device_(device), link_(link) {}

  cardbits::ResultByte AuthSector(const std::uint8_t* info, std::uint8_t sector,
                                  std::int32_t keySelect, const std::uint8_t* key) override {
    // Passing through the device keeps the key select rule in one place, so transfers and key
    // changes choose the key type alike.
    return device_.AuthSector(info, sector, keySelect, key);
  }
  cardbits::ResultByte ReadBlock(std::uint8_t block, std::uint8_t* image) override {
    return readerlink::M1_ReadCard(link_, block, image);
  }
  cardbits::ResultByte WriteBlock(std::uint8_t block, const std::uint8_t* image) override {
    return readerlink::M1_WriteCard(link_, block, image);
  }
  // The LED command's result is dropped here and in EndTransfer, so a failed light does not turn
  // into a failed transfer.
  void BeginTransfer() override { readerlink::LED_Control(link_, 1); }
  void EndTransfer() override { readerlink::LED_Control(link_, 0); }

 private:
  HidReaderDevice& device_;
  readerlink::Exchanger& link_;
};

}  // namespace

HidReaderDevice::HidReaderDevice(CardState& state, HidLink& link, ShowMessage showMessage)
    : ReaderDevice(kHidReaderKind), state_(state), link_(link), showMessage_(showMessage) {}

// Tries the product ids in list order and stops at the first that opens. Each attempt overwrites
// the last error byte, so after a failed probe it holds the code of the last id tried.
int HidReaderDevice::Probe() {
  ResultByte result = readerlink::code::kNoDevice;
  for (std::uint16_t productId : readerlink::kReaderProductIds) {
    result = link_.Open(productId);
    state_.LastErrorByte = result;
    if (result == code::kOk) break;
  }
  return result == code::kOk ? 1 : 0;
}

ResultByte HidReaderDevice::LastError() { return state_.LastErrorByte; }

ResultByte HidReaderDevice::ControlLed(std::int32_t state) {
  return readerlink::LED_Control(link_.Commands(), LowByte(state));
}

ResultByte HidReaderDevice::Beep(std::int32_t value) {
  return readerlink::Beeps(link_.Commands(), value);
}

ResultByte HidReaderDevice::OpenY() {
  for (int round = 0; round < kTestRounds; ++round) {
    for (const TrailerStep& step : kTrailerSteps) {
      // A failed authentication drops the card out of its selected state, so every step selects it
      // afresh.
      ScanCard();
      const ResultByte result =
          ChangeKeyEx(kTransportKey.data(), step.access.data(), kTransportKey.data(),
                      kTransportKey.data(), kTestSector, step.keySelect, kWholeTrailer);
      // The text needs at most 20 bytes: 11 characters, eight hex digits and the terminating zero.
      // The code is shown in hexadecimal, so 16 appears as 10.
      char text[32];
      std::snprintf(text, sizeof text, "iOpenY err:%x", static_cast<unsigned>(result));
      showMessage_(text);
    }
  }
  // The outcome of the six steps is only shown to the user; the caller gets kOk whatever they
  // returned.
  return code::kOk;
}

ResultByte HidReaderDevice::NoOp() { return code::kOk; }

ResultByte HidReaderDevice::ScanCard() {
  // Only a closed link is probed. If that fails, the caller gets kUnreachable while the last error
  // byte keeps the more exact code from the open attempt.
  if (!link_.IsOpen() && Probe() == 0) return code::kUnreachable;
  readerlink::Exchanger& link = link_.Commands();

  std::array<std::uint8_t, readerlink::kStatusRecordSize> record{};
  state_.LastErrorByte = readerlink::ReadStatus(link, record.data());
  if (state_.LastErrorByte != code::kOk) return state_.LastErrorByte;
  // Copied before the card is addressed, so the block is renewed even when no card answers; a
  // failed status read leaves the old contents.
  std::copy_n(record.begin() + kKeptRecordFrom, kKeptRecordBytes, state_.DeviceInfoBlock.begin());

  std::uint8_t answer = 0;
  // Request, anticollision and select must run in this order: a card has to answer the request
  // before its serial can be read, and select needs that serial. Each code is stored before it is
  // tested, so the last error byte names the step that stopped the scan.
  state_.LastErrorByte = readerlink::M1_Request(link, 0, &answer);
  if (state_.LastErrorByte != code::kOk) return state_.LastErrorByte;
  std::uint32_t serial = 0;
  state_.LastErrorByte = readerlink::M1_Anticoll(link, 0, &serial);
  if (state_.LastErrorByte != code::kOk) return state_.LastErrorByte;
  state_.LastErrorByte = readerlink::M1_Select(link, serial, &answer);
  return state_.LastErrorByte;
}

ResultByte HidReaderDevice::ReservedOp() { return code::kReserved; }

// The information block and the last error byte are left alone, so DeviceInfo still answers after
// the link is closed.
ResultByte HidReaderDevice::Close() {
  link_.Close();
  return code::kOk;
}

ResultByte HidReaderDevice::ReadBits(const std::uint8_t* key, std::uint8_t* buffer,
                                     std::int32_t bitLength, std::int32_t bitOffset) {
  HidBlocks blocks(*this, link_.Commands());
  return cardbits::ReadRange(blocks, state_.DeviceInfoBlock.data(), key, buffer, bitLength,
                             bitOffset);
}

// With keySelect 2 this writes under key B, whereas ChangeKeyEx passes the 2 on unchanged and gets
// key A, since KeyTypeOf tests only for 0.
ResultByte HidReaderDevice::WriteBits(const std::uint8_t* key, const std::uint8_t* buffer,
                                      std::int32_t keySelect, std::int32_t bitLength,
                                      std::int32_t bitOffset) {
  // Only 1 selects key A for writes; AuthSector reads 0 as key B.
  const std::int32_t select = LowByte(keySelect) == 1 ? 1 : 0;
  HidBlocks blocks(*this, link_.Commands());
  return cardbits::WriteRange(blocks, state_.DeviceInfoBlock.data(), key, buffer, select,
                              bitLength, bitOffset, kHidProtectedBits);
}

ResultByte HidReaderDevice::IoControl(std::int32_t code, std::int32_t, std::int32_t) {
  // The parameter does not hide the namespace in code::kNotSupported, because lookup of a name
  // before :: ignores variables.
  if (code != 1) return code::kNotSupported;
  return readerlink::Beeps(link_.Commands(), 50);
}

// Sends nothing to the reader; it copies all 16 bytes last stored in the shared block, so `out`
// must have room for them.
ResultByte HidReaderDevice::DeviceInfo(std::uint8_t* out) {
  if (out == nullptr) return code::kMissingPointer;
  std::copy(state_.DeviceInfoBlock.begin(), state_.DeviceInfoBlock.end(), out);
  return code::kOk;
}

ResultByte HidReaderDevice::ChangeKey(const std::uint8_t*, const std::uint8_t*, std::int32_t,
                                      std::int32_t, std::int32_t) {
  return code::kNotSupported;
}

ResultByte HidReaderDevice::ChangeKeyEx(const std::uint8_t* newKeyA, const std::uint8_t* access,
                                        const std::uint8_t* newKeyB, const std::uint8_t* authKey,
                                        std::int32_t sector, std::int32_t keySelect,
                                        std::int32_t mode) {
  const std::uint8_t changeMode = LowByte(mode);
  if (changeMode != kKeyAOnly && changeMode != kBothKeys && changeMode != kWholeTrailer) {
    return code::kNotSupported;
  }
  // Refuse before anything is sent when a key or the access bytes the mode uses are missing.
  if (newKeyA == nullptr || authKey == nullptr ||
      (changeMode != kKeyAOnly && newKeyB == nullptr) ||
      (changeMode == kWholeTrailer && access == nullptr)) {
    return code::kMissingPointer;
  }
  const std::uint8_t sectorByte = LowByte(sector);
  // Authentication has to come first, because the card refuses to read or write a trailer in a
  // sector that is not authenticated.
  ResultByte result = AuthSector(nullptr, sectorByte, keySelect, authKey);
  if (result != code::kOk) return result;

  readerlink::Exchanger& link = link_.Commands();
  if (changeMode == kWholeTrailer) {
    // Both keys and the access bytes come from the caller, so the present trailer need not be
    // read.
    return readerlink::M1_ChangeCB(link, sectorByte, newKeyA, access[0], access[1], access[2],
                                   access[3], 0, newKeyB);
  }
  std::array<std::uint8_t, cardbits::kBlockBytes> trailer{};
  // The trailer is the last of a sector's four blocks: sector 2 gives 2 * 4 + 3 = 11. Sector 63
  // gives 255, the highest block number a byte can hold.
  const auto trailerBlock = static_cast<std::uint8_t>(sectorByte * 4 + 3);
  result = readerlink::M1_ReadCard(link, trailerBlock, trailer.data());
  if (result != code::kOk) return result;
  // A trailer is six bytes of key A, four access bytes from offset 6, then key B from offset 10.
  const std::uint8_t* keyB = changeMode == kBothKeys ? newKeyB : trailer.data() + 10;
  return readerlink::M1_ChangeCB(link, sectorByte, newKeyA, trailer[6], trailer[7], trailer[8],
                                 trailer[9], 0, keyB);
}

// The first parameter is unused, which is why ChangeKeyEx can pass null for it.
ResultByte HidReaderDevice::AuthSector(const std::uint8_t*, std::int32_t sector,
                                       std::int32_t keySelect, const std::uint8_t* key) {
  readerlink::Exchanger& link = link_.Commands();
  const std::uint32_t keyType = KeyTypeOf(keySelect);
  const std::uint8_t sectorByte = LowByte(sector);
  // The key must be loaded first, with the same type and sector: M1_AuthKey is given only those
  // two and no key.
  const ResultByte result = readerlink::M1_LoadKey(link, keyType, sectorByte, key);
  if (result != code::kOk) return result;
  return readerlink::M1_AuthKey(link, keyType, sectorByte);
}

}  // namespace sorncard
