#include "cards/psam.h"

#include <utility>

#include "cards/issuer_keys.h"

namespace sim::cards {

namespace {

constexpr std::uint16_t kDf01 = 0xDF01;

std::unique_ptr<CardFile> BuildTree() {
  auto mf = MakeDirectory(kMasterFile);
  mf->Add(MakeBinary(0x0015, {0x53, 0x49, 0x4D, 0x50, 0x53, 0x41, 0x4D, 0x01, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x01},  // issuer data
                     false));
  mf->Add(MakeBinary(0x0016, {0x00, 0x00, 0x00, 0x12, 0x34, 0x56}, false));  // terminal number
  mf->Add(MakeDirectory(kDf01));
  return mf;
}

}  // namespace

Psam::Psam(Bytes pin) : FileCard(BuildTree()), pin_(std::move(pin)) {}

void Psam::Reset() {
  FileCard::Reset();
  pinVerified_ = false;
  session_.reset();
  response_.reset();
  waiting_.reset();
}

void Psam::SetPin(Bytes pin) {
  pin_ = std::move(pin);
  pinTries_ = kPinTries;
  LosePin();
}

// The session key was made under the verified PIN: it goes with it.
void Psam::LosePin() {
  pinVerified_ = false;
  session_.reset();
}

// The module's own commands; the rest are those of every file card.
const Psam::Command Psam::kCommands[] = {
    {0x80, 0xDE, &Psam::KeyInit},
    {0x80, 0xFA, &Psam::Compute},
    {0x00, 0x20, &Psam::Verify},
    {0x00, 0xC0, &Psam::GetResponse},
};

Bytes Psam::Execute(const Bytes& command) {
  // An answer waits for the very next command only.
  waiting_ = std::exchange(response_, std::nullopt);
  for (const Command& row : kCommands) {
    if (row.cla == command[0] && row.ins == command[1]) return (this->*(row.run))(command);
  }
  const CardFile* before = currentDf_;
  Bytes answer = RunCommon(command);
  if (currentDf_ != before) LosePin();
  return answer;
}

Bytes Psam::Respond(Bytes data, std::uint16_t word) {
  response_ = std::move(data);
  return Sw(word);
}

Bytes Psam::SelectAnswer(const CardFile& file, bool wantsFci) {
  if (!wantsFci) return Sw(sw::kOk);
  Bytes fci = Fci(file);
  const auto word = static_cast<std::uint16_t>(0x6100 | fci.size());
  return Respond(std::move(fci), word);
}

Bytes Psam::Verify(const Bytes& command) {
  if (command[2] != 0) return Sw(sw::kBadP1P2);
  if (command[3] != 0 || currentDf_->id != kDf01) return Sw(sw::kKeyNotFound);
  const auto pin = CommandData(command);
  if (!pin) return Sw(sw::kWrongLength);
  if (pinTries_ == 0) return Sw(sw::kBlocked);
  if (pin->size() != pin_.size()) return Sw(sw::kWrongLength);
  if (*pin != pin_) {
    --pinTries_;
    return Sw(static_cast<std::uint16_t>(sw::kAuthFailed | pinTries_));
  }
  pinTries_ = kPinTries;
  pinVerified_ = true;
  return Sw(sw::kOk);
}

// 80 DE P1 P2 Lc: the ATS factor [, the card-number factor], the card's challenge.
Bytes Psam::KeyInit(const Bytes& command) {
  // Any key init ends the earlier session, a refused one too.
  session_.reset();
  const auto data = CommandData(command);
  if (!data) return Sw(sw::kWrongLength);
  if (currentDf_->id != kDf01 || !pinVerified_) return Sw(sw::kSecurityNotSatisfied);
  const KeyName name{command[2], command[3]};
  if (!IsMasterKey(name)) return Sw(sw::kKeyNotFound);
  const std::size_t factors = TakesTwoFactors(name) ? 2 : 1;
  if (data->size() != 8 * (factors + 1)) return Sw(sw::kWrongLength);
  const auto part = [&](std::size_t i) {
    const auto from = data->begin() + 8 * static_cast<std::ptrdiff_t>(i);
    return Bytes(from, from + 8);
  };
  // The card's own key, diversified by the card's challenge.
  auto key = CardKey(name, part(0), factors == 2 ? part(1) : Bytes{});
  if (key) key = crypto::Diversify(*key, part(factors));
  if (!key) return Sw(sw::kInternal);
  session_ = key;
  return Sw(sw::kOk);
}

// 80 FA 00 00: SM4-ECB over whole blocks. 80 FA 05 00: an initial value of 16 bytes,
// then whole blocks chained with SM4-CBC; the MAC is the first 4 bytes of the last.
Bytes Psam::Compute(const Bytes& command) {
  if (command[3] != 0 || (command[2] != 0x00 && command[2] != 0x05)) return Sw(sw::kBadP1P2);
  const auto data = CommandData(command);
  if (!data || data->size() % crypto::kBlockSize != 0) return Sw(sw::kWrongLength);
  const bool mac = command[2] == 0x05;
  if (mac && data->size() < 2 * crypto::kBlockSize) return Sw(sw::kWrongLength);
  const auto key = std::exchange(session_, std::nullopt);
  if (!key) return Sw(sw::kConditionsNotSatisfied);
  std::optional<Bytes> out;
  if (mac) {
    const Bytes iv(data->begin(), data->begin() + crypto::kBlockSize);
    out = crypto::CbcMac(*key, iv, Bytes(data->begin() + crypto::kBlockSize, data->end()));
    if (out) out->resize(4);
  } else {
    out = crypto::EncryptEcb(*key, *data);
  }
  if (!out) return Sw(sw::kInternal);
  if (!mac && cipherWord_) {
    const std::uint16_t word = *std::exchange(cipherWord_, std::nullopt);
    if (out->size() > (word & 0xFFu)) out->resize(word & 0xFFu);
    return Respond(std::move(*out), word);
  }
  const auto word = static_cast<std::uint16_t>(0x6100 | (out->size() & 0xFF));
  return Respond(std::move(*out), word);
}

Bytes Psam::GetResponse(const Bytes& command) {
  std::optional<Bytes> waiting = std::exchange(waiting_, std::nullopt);
  if (command[2] != 0 || command[3] != 0) return Sw(sw::kBadP1P2);
  if (command.size() != 5) return Sw(sw::kWrongLength);
  if (!waiting) return Sw(sw::kConditionsNotSatisfied);
  const std::size_t le = *ExpectedLength(command);
  if (le != waiting->size()) {
    const auto word = static_cast<std::uint16_t>(0x6C00 | (waiting->size() & 0xFF));
    return Respond(std::move(*waiting), word);  // kept for a GET RESPONSE with the right Le
  }
  return WithSw(std::move(*waiting), sw::kOk);
}

}  // namespace sim::cards
