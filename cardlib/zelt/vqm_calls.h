// The outside reader library's numbered calls as the ZELT back end makes them. The build
// binds them to the linked library; unit tests put a fake in.
#pragma once

#include <cstdint>

namespace cardlib::zelt {

class VqmCalls {
 public:
  virtual ~VqmCalls() = default;
  virtual std::uint16_t PortOpen(int port, int speed) = 0;                          // 100
  virtual std::uint16_t PortClose() = 0;                                            // 101
  virtual std::uint16_t Led(int on) = 0;                                            // 105
  virtual std::uint16_t Beeper(int on) = 0;                                         // 106
  virtual std::uint16_t CardRequest(int mode, std::uint32_t* answer) = 0;           // 700
  virtual std::uint16_t CardSerial(int mode, std::uint32_t* serial) = 0;            // 701
  virtual std::uint16_t FieldReset(int value) = 0;                                  // 712
  virtual std::uint16_t CpuActivate(int mode, std::uint16_t* length, std::uint8_t* ats) = 0;  // 753
  virtual std::uint16_t CpuBlock(const std::uint8_t* block, int length, std::uint8_t* answer,
                                 std::uint16_t* answerLength) = 0;                  // 754
  virtual std::uint16_t PsamReset(std::uint16_t* length, std::uint8_t* atr) = 0;    // 770
  virtual std::uint16_t PsamApdu(int length, const std::uint8_t* apdu,
                                 std::uint16_t* answerLength, std::uint8_t* answer) = 0;  // 772
  virtual std::uint16_t PsamSlot(int slot) = 0;                                     // 775
};

}  // namespace cardlib::zelt
