// A card image behind the block commands, recording every command it is given, with one
// command that can be made to fail.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sorncard/bits/bit_transfer.h"

namespace sorncard_test {

// Authentication, reads and writes go through Log, which records the command and decides whether
// it fails. Only then is the image touched, so the log keeps the exact order of commands, failed
// ones included.
class ModelCard final : public cardbits::BlockDevice {
 public:
  ModelCard() {
    // The values step by 7 modulo 256 (3, 10, 17 and so on), so no value repeats within 256 bytes
    // and misplaced data shows up.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }

  cardbits::ResultByte AuthSector(const std::uint8_t*, std::uint8_t sector, std::int32_t keySelect,
                                  const std::uint8_t*) override {
    // The key bytes are not checked; only failOn can make an authentication fail.
    return Log("auth " + std::to_string(sector) + " select " + std::to_string(keySelect));
  }
  cardbits::ResultByte ReadBlock(std::uint8_t block, std::uint8_t* out) override {
    const cardbits::ResultByte result = Log("read " + std::to_string(block));
    // A failed read leaves the caller's buffer untouched.
    if (result == 0) {
      for (std::size_t i = 0; i < 16; ++i) out[i] = image[block * 16u + i];
    }
    return result;
  }
  cardbits::ResultByte WriteBlock(std::uint8_t block, const std::uint8_t* in) override {
    const cardbits::ResultByte result = Log("write " + std::to_string(block));
    if (result == 0) {
      for (std::size_t i = 0; i < 16; ++i) image[block * 16u + i] = in[i];
    }
    return result;
  }
  bool CopiesFailedRead() const override { return copiesFailedRead; }
  void BeginTransfer() override { log.push_back("begin"); }
  void EndTransfer() override { log.push_back("end"); }

  std::size_t Count(const std::string& prefix) const {
    std::size_t n = 0;
    // Matches at the start of the entry only. The prefix "read 1" also counts "read 10".
    for (const std::string& entry : log) n += entry.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  std::array<std::uint8_t, 1024> image{};
  std::vector<std::string> log;
  std::string failOn;  // the command (as logged) that fails
  cardbits::ResultByte failWith = 0;
  bool copiesFailedRead = false;

 private:
  cardbits::ResultByte Log(const std::string& entry) {
    log.push_back(entry);
    return entry == failOn ? failWith : cardbits::ResultByte{0};
  }
};

inline bool CardBit(const std::uint8_t* bytes, std::size_t bit) {
  // Bit 0 is the top bit of byte 0. Bit 10 is in byte 1, shifted down by 5.
  return (bytes[bit / 8] >> (7 - bit % 8)) & 1u;
}

}  // namespace sorncard_test
