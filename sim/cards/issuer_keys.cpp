#include "cards/issuer_keys.h"

#include <algorithm>
#include <iterator>

namespace sim::cards {

namespace {

const KeyName kMasterKeys[] = {
    {0x28, 0x02}, {0x28, 0x03}, {0x48, 0x04}, {0x48, 0x05},  // record writes, signing
    {0x47, 0x31}, {0x47, 0x32}, {0x47, 0x33}, {0x47, 0x34},  // authentication 0-3
    {0x27, 0x2A}, {0x27, 0x2B}, {0x47, 0x2C}, {0x47, 0x2D},  // authentication 4-7
    {0x47, 0x2E}, {0x47, 0x2F}, {0x27, 0x30},                // authentication 8-10
};

// The simulator's test root: its master keys are no secret of anyone's.
constexpr char kRoot[] = "station-sim-root";

}  // namespace

bool IsMasterKey(KeyName name) {
  return std::any_of(std::begin(kMasterKeys), std::end(kMasterKeys),
                     [&](KeyName k) { return k.p1 == name.p1 && k.p2 == name.p2; });
}

std::optional<crypto::Key> MasterKey(KeyName name) {
  if (!IsMasterKey(name)) return std::nullopt;
  Bytes block(crypto::kBlockSize, 0x00);
  block[0] = name.p1;
  block[1] = name.p2;
  const auto key = crypto::EncryptEcb(crypto::KeyFrom(Bytes(kRoot, kRoot + 16)), block);
  if (!key) return std::nullopt;
  return crypto::KeyFrom(*key);
}

std::optional<crypto::Key> CardKey(KeyName name, const Bytes& atsFactor,
                                   const Bytes& cardNumberFactor) {
  auto key = MasterKey(name);
  if (key) key = crypto::Diversify(*key, atsFactor);
  if (key && TakesTwoFactors(name)) key = crypto::Diversify(*key, cardNumberFactor);
  return key;
}

Bytes CardAts() {
  // TL, T0 (FSCI 8; TA TB TC follow), TA, TB, TC, historical bytes.
  return {0x13, 0x78, 0x80, 0x70, 0x02, 0x53, 0x49, 0x4D, 0x43, 0x00,
          0x81, 0x20, 0x26, 0x12, 0x23, 0x00, 0x01, 0x01, 0x00};
}

Bytes CardNumberRecord() { return {0x39, 0x03, 0x58, 0x47, 0x36}; }

Bytes AtsFactor() {
  const Bytes ats = CardAts();
  return Bytes(ats.begin() + 9, ats.begin() + 17);
}

// The six digits after the record's tag and length, as characters, then "00".
Bytes CardNumberFactor() {
  const std::string digits = ToHex(CardNumberRecord()).substr(4, 6);
  Bytes factor(digits.begin(), digits.end());
  factor.push_back('0');
  factor.push_back('0');
  return factor;
}

}  // namespace sim::cards
