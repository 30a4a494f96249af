// The CH375 reader as a ReaderDevice: eight of the reader operations behind the card
// library's slots, every result a reader result mapped by PlxStatusMap unless noted.
// Bit-range reads and writes run cardbits' transfer over piccread and piccwrite, with a
// card request and piccauthkey1 for each sector; writes below bit 512 are refused.
#pragma once

#include "sorncard/bits/bit_transfer.h"
#include "sorncard/card_state.h"
#include "sorncard/plx/command_cycle.h"
#include "sorncard/reader_device.h"

namespace sorncard {

// Writes that start below this bit are refused with 170: the first sector is the
// card's own.
constexpr std::int32_t kCh375ProtectedBits = 512;

class Ch375ReaderDevice final : public ReaderDevice {
 public:
  explicit Ch375ReaderDevice(CardState& state, plx::PlxLink& link = plx::ProcessLink())
      : ReaderDevice(kCh375ReaderKind), state_(state), link_(link), blocks_(*this) {}

  // A card request into DeviceInfoBlock; 1 when the raw status is 0 or 8.
  int Probe() override;
  ResultByte LastError() override { return state_.LastErrorByte; }
  ResultByte ControlLed(std::int32_t) override;
  // pcdbeep; LastErrorByte takes the raw status.
  ResultByte Beep(std::int32_t value) override;
  ResultByte OpenY() override;
  ResultByte NoOp() override;
  // A card request into DeviceInfoBlock.
  ResultByte ScanCard() override;
  ResultByte ReservedOp() override;
  // Nothing to close: every cycle closes the channel.
  ResultByte Close() override;
  ResultByte ReadBits(const std::uint8_t* key, std::uint8_t* buffer, std::int32_t bitLength,
                      std::int32_t bitOffset) override;
  // Key select 0 whatever the caller passes.
  ResultByte WriteBits(const std::uint8_t* key, const std::uint8_t* buffer,
                       std::int32_t keySelect, std::int32_t bitLength,
                       std::int32_t bitOffset) override;
  // Code 1: pcdbeep with 50, its raw result; any other code 101.
  ResultByte IoControl(std::int32_t code, std::int32_t, std::int32_t) override;
  // pcdgetdevicenumber into 4 bytes at `out`; LastErrorByte takes the raw status.
  ResultByte DeviceInfo(std::uint8_t* out) override;
  // piccchangesinglekey: p1 = a5, p3 = a3, p4 = a4; the serial sent is that of the last
  // card request (DeviceInfoBlock bytes 0 to 3); the one that comes back is dropped.
  ResultByte ChangeKey(const std::uint8_t* firstKey, const std::uint8_t* secondKey,
                       std::int32_t a3, std::int32_t a4, std::int32_t a5) override;
  // piccchangesinglekeyex: p1 = 16, p3 = sector, p4 = key select, the authentication key,
  // then new key A, access bytes, new key B and the mode's low byte. Serial as ChangeKey.
  ResultByte ChangeKeyEx(const std::uint8_t* newKeyA, const std::uint8_t* access,
                         const std::uint8_t* newKeyB, const std::uint8_t* authKey,
                         std::int32_t sector, std::int32_t keySelect,
                         std::int32_t mode) override;
  // A card request into `info` (its result ignored), then piccauthkey1 with the serial in
  // info's first four bytes, p2 = sector, p3 = key select.
  ResultByte AuthSector(const std::uint8_t* info, std::int32_t sector, std::int32_t keySelect,
                        const std::uint8_t* key) override;

 private:
  // The block commands that the bit-range transfer runs on.
  class Blocks final : public cardbits::BlockDevice {
   public:
    explicit Blocks(Ch375ReaderDevice& device) : device_(device) {}
    ResultByte AuthSector(const std::uint8_t* info, std::uint8_t sector, std::int32_t keySelect,
                          const std::uint8_t* key) override;
    ResultByte ReadBlock(std::uint8_t block, std::uint8_t* image) override;
    ResultByte WriteBlock(std::uint8_t block, const std::uint8_t* image) override;
    // A failed piccread still hands its zeroed image on.
    bool CopiesFailedRead() const override { return true; }

   private:
    Ch375ReaderDevice& device_;
  };

  CardState& state_;
  plx::PlxLink& link_;
  Blocks blocks_;
};

}  // namespace sorncard
