// Without a CH375 channel every card operation reports that it is not supported; only
// the no-op operations keep their fixed results.
#include "sorncard/plx/ch375_reader_device.h"

#include "sorncard/result_codes.h"

namespace sorncard {

ResultByte Ch375ReaderDevice::ControlLed(std::int32_t) { return code::kOk; }
ResultByte Ch375ReaderDevice::Beep(std::int32_t) { return code::kNotSupported; }
ResultByte Ch375ReaderDevice::OpenY() { return code::kOk; }
ResultByte Ch375ReaderDevice::NoOp() { return code::kOk; }
ResultByte Ch375ReaderDevice::ScanCard() { return code::kNotSupported; }
ResultByte Ch375ReaderDevice::ReservedOp() { return code::kReserved; }
ResultByte Ch375ReaderDevice::Close() { return code::kOk; }
ResultByte Ch375ReaderDevice::ReadBits(const std::uint8_t*, std::uint8_t*, std::int32_t,
                                       std::int32_t) {
  return code::kNotSupported;
}
ResultByte Ch375ReaderDevice::WriteBits(const std::uint8_t*, const std::uint8_t*, std::int32_t,
                                        std::int32_t, std::int32_t) {
  return code::kNotSupported;
}
ResultByte Ch375ReaderDevice::IoControl(std::int32_t, std::int32_t, std::int32_t) {
  return code::kNotSupported;
}
ResultByte Ch375ReaderDevice::DeviceInfo(std::uint8_t*) { return code::kNotSupported; }
ResultByte Ch375ReaderDevice::ChangeKey(const std::uint8_t*, const std::uint8_t*, std::int32_t,
                                        std::int32_t, std::int32_t) {
  return code::kNotSupported;
}
ResultByte Ch375ReaderDevice::ChangeKeyEx(const std::uint8_t*, const std::uint8_t*,
                                          const std::uint8_t*, const std::uint8_t*, std::int32_t,
                                          std::int32_t, std::int32_t) {
  return code::kNotSupported;
}
ResultByte Ch375ReaderDevice::AuthSector(const std::uint8_t*, std::int32_t, std::int32_t,
                                         const std::uint8_t*) {
  return code::kNotSupported;
}

}  // namespace sorncard
