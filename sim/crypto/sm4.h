// SM4 (sm4_backend.h) and the key scheme the issuing card and the PSAM
// share: ISO/IEC 9797-1 method 2 padding, CBC-MAC, diversification of a key by 8 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "util/hex.h"

namespace sim::crypto {

constexpr std::size_t kBlockSize = 16;
using Key = std::array<std::uint8_t, 16>;

// Nullopt when the data is not whole blocks or the cipher is unavailable.
std::optional<Bytes> EncryptEcb(const Key& key, const Bytes& data);
std::optional<Bytes> DecryptEcb(const Key& key, const Bytes& data);
std::optional<Bytes> EncryptCbc(const Key& key, const Bytes& iv, const Bytes& data);
std::optional<Bytes> DecryptCbc(const Key& key, const Bytes& iv, const Bytes& data);

// `80` then zeros up to the next multiple of 16; a whole block when already aligned.
Bytes Pad(Bytes data);
// The data before the padding; nullopt when the padding is missing or malformed.
std::optional<Bytes> Unpad(const Bytes& data);

// The last block of SM4-CBC over whole blocks `data` from `iv`; its first 4 bytes are
// the MAC the scheme uses.
std::optional<Bytes> CbcMac(const Key& key, const Bytes& iv, const Bytes& data);

// SM4-ECB(key, D || not D) for 8 bytes D: the next key of a diversification chain.
std::optional<Key> Diversify(const Key& key, const Bytes& eight);

// Byte i XOR byte 8+i of a 16-byte block: the 8-byte authentication cryptogram.
Bytes FoldHalves(const Bytes& block);

Key KeyFrom(const Bytes& sixteen);  // the first 16 bytes (zeros where fewer)

// Fills `bytes` from the crypto library's random generator; false when it cannot.
bool RandomBytes(Bytes& bytes);

}  // namespace sim::crypto
