// The ZELT build: the reader operations are the outside reader library's numbered calls,
// linked (on Windows by ordinal), and the card-data library is the same library loaded
// again by name.
#include <thread>

#include "cardlib/build_backend.h"
#include "cardlib/zelt/vqm_api.h"
#include "cardlib/zelt/zelt_backend.h"

namespace cardlib {

namespace {

// Forwards each virtual call to the linked function of the same name and returns its 16-bit status
// untouched. ZeltBackEnd is given this object as a VqmCalls, so it does not depend on the linked
// functions directly.
class LinkedVqmCalls final : public zelt::VqmCalls {
 public:
  std::uint16_t PortOpen(int port, int speed) override { return VQM_PortOpen(port, speed); }
  std::uint16_t PortClose() override { return VQM_PortClose(); }
  std::uint16_t Led(int on) override { return VQM_Led(on); }
  std::uint16_t Beeper(int on) override { return VQM_Beeper(on); }
  std::uint16_t CardRequest(int mode, std::uint32_t* answer) override {
    return VQM_CardRequest(mode, answer);
  }
  std::uint16_t CardSerial(int mode, std::uint32_t* serial) override {
    return VQM_CardSerial(mode, serial);
  }
  std::uint16_t FieldReset(int value) override { return VQM_FieldReset(value); }
  std::uint16_t CpuActivate(int mode, std::uint16_t* length, std::uint8_t* ats) override {
    return VQM_CpuActivate(mode, length, ats);
  }
  std::uint16_t CpuBlock(const std::uint8_t* block, int length, std::uint8_t* answer,
                         std::uint16_t* answerLength) override {
    return VQM_CpuBlock(block, length, answer, answerLength);
  }
  std::uint16_t PsamReset(std::uint16_t* length, std::uint8_t* atr) override {
    return VQM_PsamReset(length, atr);
  }
  // Here the length comes before the buffer and the answer length before the answer, the reverse
  // of CpuBlock; both orders follow the linked functions.
  std::uint16_t PsamApdu(int length, const std::uint8_t* apdu, std::uint16_t* answerLength,
                         std::uint8_t* answer) override {
    return VQM_PsamApdu(length, apdu, answerLength, answer);
  }
  std::uint16_t PsamSlot(int slot) override { return VQM_PsamSlot(slot); }
};

// A plain function with a fixed signature, so that the pause can be handed to ZeltBackEnd as an
// argument.
void Sleep(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

}  // namespace

ReaderBackEnd& BuildBackEnd() {
  // Must be declared before backEnd, which is constructed with it: statics in a function are made
  // in order and destroyed in reverse, so calls outlives backEnd.
  static LinkedVqmCalls calls;
  static zelt::ZeltBackEnd backEnd(calls, Sleep);
  return backEnd;
}

}  // namespace cardlib
