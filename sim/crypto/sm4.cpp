/*
 * Builds a key and padding scheme on one primitive, backend::Run, which does whole-block SM4 in
 * ECB or CBC mode and adds no padding. Data must already be whole blocks, made so with Pad where
 * needed, before it is encrypted or run through CbcMac. Failures travel up as nullopt. No state is
 * kept between calls.
 */
#include "crypto/sm4.h"

#include "crypto/sm4_backend.h"

#include <algorithm>

namespace sim::crypto {

using backend::Mode;
using backend::Run;

bool RandomBytes(Bytes& bytes) { return bytes.empty() || backend::Random(bytes.data(), bytes.size()); }

std::optional<Bytes> EncryptEcb(const Key& key, const Bytes& data) {
  return Run(Mode::Ecb, true, key, {}, data);
}
std::optional<Bytes> DecryptEcb(const Key& key, const Bytes& data) {
  return Run(Mode::Ecb, false, key, {}, data);
}
std::optional<Bytes> EncryptCbc(const Key& key, const Bytes& iv, const Bytes& data) {
  return Run(Mode::Cbc, true, key, iv, data);
}
std::optional<Bytes> DecryptCbc(const Key& key, const Bytes& iv, const Bytes& data) {
  return Run(Mode::Cbc, false, key, iv, data);
}

Bytes Pad(Bytes data) {
  data.push_back(0x80);
  while (data.size() % kBlockSize != 0) data.push_back(0x00);
  return data;
}

std::optional<Bytes> Unpad(const Bytes& data) {
  if (data.empty() || data.size() % kBlockSize != 0) return std::nullopt;
  // Searches from the back for the last nonzero byte, which has to be the 80 mark.
  const auto mark = std::find_if(data.rbegin(), data.rend(), [](std::uint8_t b) { return b; });
  // The distance from the end may be 0 to 15: 80 followed by fifteen zeros is the longest padding
  // Pad makes.
  if (mark == data.rend() || *mark != 0x80 ||
      static_cast<std::size_t>(mark - data.rbegin()) >= kBlockSize) {
    return std::nullopt;
  }
  // base() points one past the mark, so minus 1 drops the mark too.
  return Bytes(data.begin(), mark.base() - 1);
}

std::optional<Bytes> CbcMac(const Key& key, const Bytes& iv, const Bytes& data) {
  // Empty data would encrypt to nothing, leaving no last block to copy.
  if (data.empty()) return std::nullopt;
  auto chained = EncryptCbc(key, iv, data);
  if (!chained) return std::nullopt;
  return Bytes(chained->end() - kBlockSize, chained->end());
}

std::optional<Key> Diversify(const Key& key, const Bytes& eight) {
  if (eight.size() != 8) return std::nullopt;
  Bytes block = eight;
  for (const std::uint8_t b : eight) block.push_back(static_cast<std::uint8_t>(~b));
  const auto out = EncryptEcb(key, block);
  if (!out) return std::nullopt;
  return KeyFrom(*out);
}

Bytes FoldHalves(const Bytes& block) {
  Bytes folded(8);
  for (std::size_t i = 0; i < folded.size() && i + 8 < block.size(); ++i) {
    folded[i] = static_cast<std::uint8_t>(block[i] ^ block[i + 8]);
  }
  return folded;
}

Key KeyFrom(const Bytes& sixteen) {
  Key key{};
  std::copy_n(sixteen.begin(), std::min(sixteen.size(), key.size()), key.begin());
  return key;
}

}  // namespace sim::crypto
