/*
 * Turns reader operations into command cycles on the CH375 link and maps their raw statuses to
 * reader results. The operations share the card serial in the first four bytes of DeviceInfoBlock:
 * a card request refreshes it and the key changes send it, so a card request has to come before a
 * key change. Bit ranges are handed to the cardbits transfer, which calls back through Blocks to
 * authenticate sectors and to read or write single blocks.
 */
#include "sorncard/plx/ch375_reader_device.h"

#include <algorithm>
#include <array>

#include "sorncard/plx/plx_operations.h"
#include "sorncard/plx/plx_status.h"
#include "sorncard/result_codes.h"

namespace sorncard {
namespace {

using plx::PlxStatusMap;

constexpr std::uint8_t kChangeKeyExP1 = 16;
constexpr std::int32_t kIoControlBeep = 1;
constexpr std::uint32_t kIoControlBeepValue = 50;

// Keeps the low eight bits without an error: 256 becomes 0 and -1 becomes 255.
std::uint8_t Low(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

int Ch375ReaderDevice::Probe() {
  const plx::PlxResult raw = plx::piccrequest(link_, state_.DeviceInfoBlock.data());
  // Compares the raw status, before any mapping, and answers yes or no rather than with a reader
  // result. LastErrorByte is left alone.
  return raw == 0 || raw == 8 ? 1 : 0;
}

ResultByte Ch375ReaderDevice::ControlLed(std::int32_t) { return code::kOk; }

ResultByte Ch375ReaderDevice::Beep(std::int32_t value) {
  const plx::PlxResult raw = plx::pcdbeep(link_, static_cast<std::uint32_t>(value));
  // Stored before mapping, so LastError can give a different value from the one returned here.
  state_.LastErrorByte = raw;
  return PlxStatusMap(raw);
}

ResultByte Ch375ReaderDevice::OpenY() { return code::kOk; }
ResultByte Ch375ReaderDevice::NoOp() { return code::kOk; }

ResultByte Ch375ReaderDevice::ScanCard() {
  return PlxStatusMap(plx::piccrequest(link_, state_.DeviceInfoBlock.data()));
}

ResultByte Ch375ReaderDevice::ReservedOp() { return code::kReserved; }
ResultByte Ch375ReaderDevice::Close() { return code::kOk; }

ResultByte Ch375ReaderDevice::ReadBits(const std::uint8_t* key, std::uint8_t* buffer,
                                       std::int32_t bitLength, std::int32_t bitOffset) {
  // Passing the library's own info block matters: AuthSector recognises its address and refreshes
  // the serial in place, so later sectors see the new one.
  return cardbits::ReadRange(blocks_, state_.DeviceInfoBlock.data(), key, buffer, bitLength,
                             bitOffset);
}

ResultByte Ch375ReaderDevice::WriteBits(const std::uint8_t* key, const std::uint8_t* buffer,
                                        std::int32_t, std::int32_t bitLength,
                                        std::int32_t bitOffset) {
  // The 0 stands in for the caller's key select. At 128 bits a block, the first offset accepted is
  // 512, the start of block 4; 511 is refused.
  return cardbits::WriteRange(blocks_, state_.DeviceInfoBlock.data(), key, buffer, 0, bitLength,
                              bitOffset, kCh375ProtectedBits);
}

ResultByte Ch375ReaderDevice::IoControl(std::int32_t code, std::int32_t, std::int32_t) {
  if (code != kIoControlBeep) return code::kNotSupported;
  return plx::pcdbeep(link_, kIoControlBeepValue);  // raw, not mapped
}

ResultByte Ch375ReaderDevice::DeviceInfo(std::uint8_t* out) {
  if (out == nullptr) return code::kMissingPointer;
  const plx::PlxResult raw = plx::pcdgetdevicenumber(link_, out);
  state_.LastErrorByte = raw;
  return PlxStatusMap(raw);
}

ResultByte Ch375ReaderDevice::ChangeKey(const std::uint8_t* firstKey,
                                        const std::uint8_t* secondKey, std::int32_t a3,
                                        std::int32_t a4, std::int32_t a5) {
  if (firstKey == nullptr || secondKey == nullptr) return code::kMissingPointer;
  // The command writes the serial it gets back into this array, so it works on a copy and
  // DeviceInfoBlock keeps the one from the last card request.
  std::array<std::uint8_t, 4> serial{};
  std::copy_n(state_.DeviceInfoBlock.begin(), serial.size(), serial.begin());
  return PlxStatusMap(plx::piccchangesinglekey(link_, Low(a5), serial.data(), Low(a3), Low(a4),
                                               firstKey, secondKey));
}

ResultByte Ch375ReaderDevice::ChangeKeyEx(const std::uint8_t* newKeyA, const std::uint8_t* access,
                                          const std::uint8_t* newKeyB,
                                          const std::uint8_t* authKey, std::int32_t sector,
                                          std::int32_t keySelect, std::int32_t mode) {
  if (newKeyA == nullptr || access == nullptr || newKeyB == nullptr || authKey == nullptr) {
    return code::kMissingPointer;
  }
  // Bytes 0 to 5 take new key A, 6 to 9 the access bytes, 10 to 15 new key B and 16 the mode. The
  // caller's arrays must hold at least 6, 4 and 6 bytes, as no lengths are passed.
  std::array<std::uint8_t, 17> trailer{};
  std::copy_n(newKeyA, 6, trailer.begin());
  std::copy_n(access, 4, trailer.begin() + 6);
  std::copy_n(newKeyB, 6, trailer.begin() + 10);
  trailer[16] = Low(mode);
  std::array<std::uint8_t, 4> serial{};
  std::copy_n(state_.DeviceInfoBlock.begin(), serial.size(), serial.begin());
  return PlxStatusMap(plx::piccchangesinglekeyex(link_, kChangeKeyExP1, serial.data(),
                                                 Low(sector), Low(keySelect), authKey,
                                                 trailer.data()));
}

ResultByte Ch375ReaderDevice::AuthSector(const std::uint8_t* info, std::int32_t sector,
                                         std::int32_t keySelect, const std::uint8_t* key) {
  if (info == nullptr || key == nullptr) return code::kMissingPointer;
  // The request refreshes the serial: in the library's own info block when that is the
  // one passed (as the transfer does), else in a copy.
  std::array<std::uint8_t, 4> copy{};
  // Filled from `info` first because the request's result is not looked at: if it writes no
  // serial, the authentication goes out with the one passed in.
  std::copy_n(info, copy.size(), copy.begin());
  std::uint8_t* serial =
      info == state_.DeviceInfoBlock.data() ? state_.DeviceInfoBlock.data() : copy.data();
  // This has to come before the authentication, which sends whatever serial the buffer holds
  // afterwards. The caller's own `info` is not written unless it is DeviceInfoBlock.
  plx::piccrequest(link_, serial);
  return PlxStatusMap(plx::piccauthkey1(link_, serial, Low(sector), Low(keySelect), key));
}

ResultByte Ch375ReaderDevice::Blocks::AuthSector(const std::uint8_t* info, std::uint8_t sector,
                                                 std::int32_t keySelect,
                                                 const std::uint8_t* key) {
  return device_.AuthSector(info, sector, keySelect, key);
}

ResultByte Ch375ReaderDevice::Blocks::ReadBlock(std::uint8_t block, std::uint8_t* image) {
  // Sends the block command alone; the sector's authentication is a separate step that the
  // transfer takes through AuthSector.
  return PlxStatusMap(plx::piccread(device_.link_, block, image));
}

ResultByte Ch375ReaderDevice::Blocks::WriteBlock(std::uint8_t block, const std::uint8_t* image) {
  return PlxStatusMap(plx::piccwrite(device_.link_, block, image));
}

}  // namespace sorncard
