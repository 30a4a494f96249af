// The reader as the card exports see it: one abstract device with two implementations,
// the HID reader and the CH375 reader, chosen once by the probe. The slot order of the
// operations is fixed (a caller may rely on it); keep new operations at the end.
#pragma once

#include <cstdint>

namespace sorncard {

using ResultByte = std::uint8_t;

// The kind field: which exports a device allows.
enum DeviceKind : std::int32_t {
  kHidReaderKind = 1,
  kCh375ReaderKind = 2,
};

// Keys are 6 bytes, access conditions 4 bytes; `info` is the 16-byte DeviceInfoBlock.
// Every operation returns a result byte (0 success) unless noted.
class ReaderDevice {
 public:
  explicit ReaderDevice(std::int32_t kind) : kind_(kind) {}
  ReaderDevice(const ReaderDevice&) = delete;
  ReaderDevice& operator=(const ReaderDevice&) = delete;

  std::int32_t Kind() const { return kind_; }

  // 0: finds and opens the reader; 1 when it is there and open, else 0.
  virtual int Probe() = 0;
  // 1: the process-wide LastErrorByte.
  virtual ResultByte LastError() = 0;
  // 2: the reader LED, by the low byte of `state`.
  virtual ResultByte ControlLed(std::int32_t state) = 0;
  // 3: the beeper.
  virtual ResultByte Beep(std::int32_t value) = 0;
  // 4: the trailer test routine behind iOpenY.
  virtual ResultByte OpenY() = 0;
  // 5: does nothing.
  virtual ResultByte NoOp() = 0;
  // 6: finds and selects the card in the field.
  virtual ResultByte ScanCard() = 0;
  // 7: reserved; 103.
  virtual ResultByte ReservedOp() = 0;
  // 8: closes the reader (always 0).
  virtual ResultByte Close() = 0;
  // 9: `bitLength` card bits from `bitOffset` into `buffer`, authenticated with `key`.
  virtual ResultByte ReadBits(const std::uint8_t* key, std::uint8_t* buffer,
                              std::int32_t bitLength, std::int32_t bitOffset) = 0;
  // 10: the range's bits from `buffer` onto the card; `keySelect` as iWrite passes it.
  virtual ResultByte WriteBits(const std::uint8_t* key, const std::uint8_t* buffer,
                               std::int32_t keySelect, std::int32_t bitLength,
                               std::int32_t bitOffset) = 0;
  // 11: control code 1 beeps; any other code is 101.
  virtual ResultByte IoControl(std::int32_t code, std::int32_t arg1, std::int32_t arg2) = 0;
  // 12: the reader's device information into `out` (16 bytes HID, 4 bytes CH375).
  virtual ResultByte DeviceInfo(std::uint8_t* out) = 0;
  // 13: single-key change.
  virtual ResultByte ChangeKey(const std::uint8_t* key1, const std::uint8_t* key2,
                               std::int32_t arg1, std::int32_t arg2, std::int32_t arg3) = 0;
  // 14: rewrites a sector trailer; `mode` says which parts change.
  virtual ResultByte ChangeKeyEx(const std::uint8_t* newKeyA, const std::uint8_t* access,
                                 const std::uint8_t* newKeyB, const std::uint8_t* authKey,
                                 std::int32_t sector, std::int32_t keySelect,
                                 std::int32_t mode) = 0;
  // 15: authenticates `sector` with `key`.
  virtual ResultByte AuthSector(const std::uint8_t* info, std::int32_t sector,
                                std::int32_t keySelect, const std::uint8_t* key) = 0;
  // 16.
  virtual ~ReaderDevice() = default;

 private:
  std::int32_t kind_;
};

}  // namespace sorncard
