// The issuer's key scheme shared by the PSAM (master keys) and the issuing card (its
// diversified keys, written at personalisation), and the card's own factors.
#pragma once

#include <cstdint>
#include <optional>

#include "crypto/sm4.h"
#include "util/hex.h"

namespace sim::cards {

// A master key is named by the P1 P2 of the PSAM's key init.
struct KeyName {
  std::uint8_t p1, p2;
};

// Whether the PSAM holds this master key.
bool IsMasterKey(KeyName name);
// P1's high nibble 4: diversified by both factors; 2: by the ATS factor alone.
inline bool TakesTwoFactors(KeyName name) { return (name.p1 >> 4) == 4; }

// SM4-ECB(root, P1 P2 00..00) with the simulator's test root key.
std::optional<crypto::Key> MasterKey(KeyName name);
// The master key diversified by the factor(s) it takes: what a card holds.
std::optional<crypto::Key> CardKey(KeyName name, const Bytes& atsFactor,
                                   const Bytes& cardNumberFactor);

// This card's ATS (bytes 9-16 are also the eight bytes from the first 00 81), its
// card-number record (identifier 39) and the two factors they give.
Bytes CardAts();
Bytes CardNumberRecord();
Bytes AtsFactor();
Bytes CardNumberFactor();

}  // namespace sim::cards
