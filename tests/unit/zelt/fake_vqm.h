// The outside reader library's numbered calls, faked: every call is logged, the user card
// and the PSAM answer like an issued card and a prepared PSAM, and single calls can be
// made to fail or to answer otherwise.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cardlib/zelt/vqm_calls.h"

namespace zelt_test {

using Bytes = std::vector<std::uint8_t>;

class FakeVqm final : public cardlib::zelt::VqmCalls {
 public:
  std::vector<std::string> log;   // "100 10 115200", "753", "pause 100", ...
  std::vector<Bytes> blocks;      // every block given to 754, prologue included
  std::vector<Bytes> psamApdus;   // every command given to 772
  std::map<int, std::uint16_t> fail;  // ordinal -> result instead of 0
  bool beeperOffFails = false;
  Bytes ats = {0x0D, 0x78, 0x00, 0x71, 0x00, 0x81, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  std::uint32_t serial = 0x0000000A;
  // When set, the PSAM's next answer: these bytes (possibly none) instead of its own.
  std::optional<Bytes> nextPsamAnswer;

  void Pause(std::chrono::milliseconds pause) { log.push_back("pause " + std::to_string(pause.count())); }

  std::uint16_t PortOpen(int port, int speed) override {
    return Log(100, std::to_string(port) + " " + std::to_string(speed));
  }
  std::uint16_t PortClose() override { return Log(101); }
  std::uint16_t Led(int on) override { return Log(105, std::to_string(on)); }
  std::uint16_t Beeper(int on) override {
    const std::uint16_t result = Log(106, std::to_string(on));
    return on == 0 && beeperOffFails ? 1 : result;
  }
  std::uint16_t CardRequest(int mode, std::uint32_t* answer) override {
    const std::uint16_t result = Log(700, std::to_string(mode));
    if (result == 0) *answer = 0x04;
    return result;
  }
  std::uint16_t CardSerial(int mode, std::uint32_t* out) override {
    const std::uint16_t result = Log(701, std::to_string(mode));
    if (result == 0) *out = serial;
    return result;
  }
  std::uint16_t FieldReset(int value) override { return Log(712, std::to_string(value)); }
  std::uint16_t CpuActivate(int mode, std::uint16_t* length, std::uint8_t* out) override {
    const std::uint16_t result = Log(753, std::to_string(mode));
    if (result != 0) return result;
    std::copy(ats.begin(), ats.end(), out);
    *length = static_cast<std::uint16_t>(ats.size());
    return 0;
  }
  std::uint16_t CpuBlock(const std::uint8_t* block, int length, std::uint8_t* answer,
                         std::uint16_t* answerLength) override {
    blocks.emplace_back(block, block + length);
    const std::uint16_t result = Log(754);
    if (result != 0) return result;
    const Bytes reply = Card(Bytes(block + 2, block + length));
    answer[0] = block[0];
    answer[1] = block[1];
    std::copy(reply.begin(), reply.end(), answer + 2);
    *answerLength = static_cast<std::uint16_t>(reply.size() + 2);
    return 0;
  }
  std::uint16_t PsamReset(std::uint16_t* length, std::uint8_t* atr) override {
    const std::uint16_t result = Log(770);
    if (result != 0) return result;
    const Bytes answer = {0x3B, 0x6C, 0x00, 0x02};
    std::copy(answer.begin(), answer.end(), atr);
    *length = static_cast<std::uint16_t>(answer.size());
    return 0;
  }
  std::uint16_t PsamApdu(int length, const std::uint8_t* apdu, std::uint16_t* answerLength,
                         std::uint8_t* answer) override {
    psamApdus.emplace_back(apdu, apdu + length);
    const std::uint16_t result = Log(772);
    if (result != 0) return result;
    const Bytes reply = nextPsamAnswer ? *nextPsamAnswer : Psam(psamApdus.back());
    nextPsamAnswer.reset();
    std::copy(reply.begin(), reply.end(), answer);
    *answerLength = static_cast<std::uint16_t>(reply.size());
    return 0;
  }
  std::uint16_t PsamSlot(int slot) override { return Log(775, std::to_string(slot)); }

  // The user-card commands with the given instruction byte, in order.
  std::vector<Bytes> CardCommands(std::uint8_t ins) const {
    std::vector<Bytes> out;
    for (const Bytes& b : blocks) {
      if (b.size() > 3 && b[3] == ins) out.emplace_back(b.begin() + 2, b.end());
    }
    return out;
  }

 private:
  std::uint16_t Log(int ordinal, const std::string& arguments = "") {
    log.push_back(arguments.empty() ? std::to_string(ordinal)
                                    : std::to_string(ordinal) + " " + arguments);
    const auto it = fail.find(ordinal);
    return it == fail.end() ? 0 : it->second;
  }

  static Bytes WithOk(Bytes data) {
    data.push_back(0x90);
    data.push_back(0x00);
    return data;
  }

  // An issued card: challenges, binary data (byte i of a piece is its offset's low byte
  // plus i), record 39 of EF05, and 9000 for everything else.
  static Bytes Card(const Bytes& apdu) {
    switch (apdu[1]) {
      case 0x84:
        return WithOk(Bytes(apdu[4], 0xC1));
      case 0xB0: {
        Bytes data(apdu[4] == 0 ? 256 : apdu[4]);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(apdu[3] + i);
        return WithOk(data);
      }
      case 0xB2:
        return WithOk({0x39, 0x03, 0x98, 0x76, 0x54});
      default:
        return WithOk({});
    }
  }

  // A prepared PSAM: computations answer 61xx (a 4-byte MAC, or a cipher as long as the
  // data), GET RESPONSE delivers that many bytes.
  static Bytes Psam(const Bytes& apdu) {
    if (apdu[1] == 0xFA) {
      return {0x61, static_cast<std::uint8_t>(apdu[2] == 0x05 ? 4 : apdu[4])};
    }
    if (apdu[1] == 0xC0 || apdu[1] == 0x84) return WithOk(Bytes(apdu[4], 0x5C));
    return WithOk({});
  }
};

}  // namespace zelt_test
