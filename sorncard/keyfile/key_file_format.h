// The area key file "sectorkey.rs": 16 bytes, stored masked (each byte XORed with the
// byte of kKeyFileMask at its position). Unmasked, bytes 0 to 6 hold the area value and
// the six key bytes at the positions below, byte 7 is the XOR of bytes 0 to 6, and bytes
// 8 to 15 carry nothing (the writer leaves them zero before masking).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sorncard::keyfile {

constexpr char kAreaKeyFileName[] = "sectorkey.rs";
constexpr std::size_t kKeyFileSize = 16;
constexpr std::size_t kCheckByte = 7;  // bytes 0 .. 7 must be there
constexpr std::size_t kKeyBytes = 6;

using KeyFileImage = std::array<std::uint8_t, kKeyFileSize>;

extern const KeyFileImage kKeyFileMask;
// Unmasked positions of the area value and of key bytes 0 to 5.
constexpr std::size_t kAreaPosition = 2;
constexpr std::array<std::size_t, kKeyBytes> kKeyPositions = {5, 0, 3, 6, 1, 4};

struct AreaKey {
  std::uint8_t area = 0;
  std::array<std::uint8_t, kKeyBytes> key{};
};

// The 16 stored bytes of a file holding `value`.
KeyFileImage EncodeKeyFile(const AreaKey& value);

enum class KeyFileCheck {
  kOk,
  kTooShort,      // fewer than 8 bytes: the check byte is not in the file
  kBadCheckByte,  // byte 7 is not the XOR of bytes 0 to 6
};

// Takes the first min(length, 16) stored bytes and reads nothing past `length`;
// `value` is written only on kOk.
KeyFileCheck DecodeKeyFile(const std::uint8_t* stored, std::size_t length, AreaKey& value);

}  // namespace sorncard::keyfile
