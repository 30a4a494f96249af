/*
 * Packs an area value with its six key bytes into the masked 16-byte image, and unpacks such an
 * image again. Encoding places the fields, computes the check byte over the plain bytes and masks
 * last; decoding unmasks before it compares. XOR with the same mask undoes itself, so one Mask
 * serves both directions.
 */
#include "sorncard/keyfile/key_file_format.h"

#include <algorithm>

namespace sorncard::keyfile {

const KeyFileImage kKeyFileMask = {0x5A, 0xC3, 0x17, 0x9E, 0x64, 0xB1, 0x2D, 0xF8,
                                   0x03, 0x8C, 0x71, 0xE6, 0x4F, 0xA9, 0x36, 0xD2};

namespace {

std::uint8_t CheckOf(const KeyFileImage& plain) {
  std::uint8_t check = 0;
  for (std::size_t i = 0; i < kCheckByte; ++i) check ^= plain[i];
  return check;
}

void Mask(KeyFileImage& bytes) {
  for (std::size_t i = 0; i < kKeyFileSize; ++i) bytes[i] ^= kKeyFileMask[i];
}

}  // namespace

KeyFileImage EncodeKeyFile(const AreaKey& value) {
  KeyFileImage plain{};
  plain[kAreaPosition] = value.area;
  for (std::size_t i = 0; i < kKeyBytes; ++i) plain[kKeyPositions[i]] = value.key[i];
  plain[kCheckByte] = CheckOf(plain);
  Mask(plain);
  return plain;
}

KeyFileCheck DecodeKeyFile(const std::uint8_t* stored, std::size_t length, AreaKey& value) {
  if (stored == nullptr || length <= kCheckByte) return KeyFileCheck::kTooShort;
  KeyFileImage plain{};
  // With 8 stored bytes, positions 8 to 15 start as zero and turn into mask bytes below; nothing
  // reads them.
  std::copy_n(stored, std::min(length, kKeyFileSize), plain.begin());
  Mask(plain);
  if (plain[kCheckByte] != CheckOf(plain)) return KeyFileCheck::kBadCheckByte;
  value.area = plain[kAreaPosition];
  for (std::size_t i = 0; i < kKeyBytes; ++i) value.key[i] = plain[kKeyPositions[i]];
  return KeyFileCheck::kOk;
}

}  // namespace sorncard::keyfile
