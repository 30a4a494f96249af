#include "cards/iso_card.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace sim::cards {

namespace {

constexpr std::uint16_t kMasterFile = 0x3F00;

Bytes Sw(std::uint16_t sw) {
  return {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)};
}

Bytes WithSw(Bytes data, std::uint16_t sw) {
  data.push_back(static_cast<std::uint8_t>(sw >> 8));
  data.push_back(static_cast<std::uint8_t>(sw));
  return data;
}

// Le of a case-2 APDU (header + Le); 0 means 256.
std::optional<std::size_t> ExpectedLength(const Bytes& command) {
  if (command.size() == 4) return 256;
  if (command.size() != 5) return std::nullopt;
  return command[4] == 0 ? 256 : command[4];
}

}  // namespace

IsoCard::IsoCard(std::string name, Bytes answerToReset, std::map<std::uint16_t, Bytes> files)
    : name_(std::move(name)), answerToReset_(std::move(answerToReset)), files_(std::move(files)) {}

void IsoCard::Reset() { current_.reset(); }

Bytes IsoCard::Process(const Bytes& command) {
  lastCommand_ = command;
  if (!queued_.empty()) {
    Bytes answer = std::move(queued_.front());
    queued_.pop_front();
    return answer;
  }
  if (command.size() < 4) return Sw(0x6700);
  if (command[0] != 0x00) return Sw(0x6E00);
  switch (command[1]) {
    case 0xA4: return Select(command);
    case 0xB0: return ReadBinary(command);
    case 0x84: return GetChallenge(command);
    default: return Sw(0x6D00);
  }
}

Bytes IsoCard::Select(const Bytes& command) {
  if (command[2] != 0x00 || (command[3] != 0x00 && command[3] != 0x0C)) return Sw(0x6A86);
  if (command.size() < 7 || command[4] != 2 || command.size() > 8) return Sw(0x6700);
  const auto id = static_cast<std::uint16_t>(command[5] << 8 | command[6]);
  if (id == kMasterFile) {
    current_.reset();
    return Sw(0x9000);
  }
  const auto file = files_.find(id);
  if (file == files_.end()) return Sw(0x6A82);
  current_ = id;
  if (command[3] == 0x0C) return Sw(0x9000);
  // A short control-parameter template: file identifier and size.
  const auto size = file->second.size();
  return WithSw({0x62, 0x08, 0x83, 0x02, command[5], command[6], 0x80, 0x02,
                 static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)},
                0x9000);
}

Bytes IsoCard::ReadBinary(const Bytes& command) {
  if (command[2] & 0x80) return Sw(0x6A81);  // short EF identifiers are not kept
  const auto le = ExpectedLength(command);
  if (!le) return Sw(0x6700);
  if (!current_) return Sw(0x6986);  // no EF selected
  const Bytes& file = files_.at(*current_);
  const std::size_t offset = static_cast<std::size_t>(command[2] << 8 | command[3]);
  if (offset > file.size()) return Sw(0x6B00);
  const std::size_t available = file.size() - offset;
  const std::size_t take = std::min(*le, available);
  Bytes data(file.begin() + static_cast<std::ptrdiff_t>(offset),
             file.begin() + static_cast<std::ptrdiff_t>(offset + take));
  // Asked for more than the file holds (and not "all of it"): end of file reached.
  const bool shortRead = command.size() == 5 && command[4] != 0 && take < *le;
  return WithSw(std::move(data), shortRead ? 0x6282 : 0x9000);
}

Bytes IsoCard::GetChallenge(const Bytes& command) {
  if (command[2] != 0 || command[3] != 0) return Sw(0x6A86);
  const auto le = ExpectedLength(command);
  if (!le) return Sw(0x6700);
  Bytes challenge(*le);
  if (RAND_bytes(challenge.data(), static_cast<int>(challenge.size())) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return WithSw(std::move(challenge), 0x9000);
}

IsoCard MakeDefaultPsam() {
  std::map<std::uint16_t, Bytes> files;
  files[0x0015] = {0x53, 0x49, 0x4D, 0x50, 0x53, 0x41, 0x4D, 0x01,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};  // issuer data
  files[0x0016] = {0x00, 0x00, 0x00, 0x12, 0x34, 0x56};             // terminal number
  return IsoCard("psam", {0x3B, 0x6C, 0x00, 0x02, 0x53, 0x49, 0x4D, 0x50, 0x53, 0x41, 0x4D,
                          0x01, 0x00, 0x00, 0x00, 0x01},
                 std::move(files));
}

IsoCard MakeDefaultCpuCard() {
  std::map<std::uint16_t, Bytes> files;
  Bytes issuer(30);
  for (std::size_t i = 0; i < issuer.size(); ++i) issuer[i] = static_cast<std::uint8_t>(0xA0 + i);
  files[0x0015] = issuer;
  Bytes large(240);  // long enough that a whole read comes back in several pieces
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i);
  files[0x0018] = large;
  // ATS: TL, T0 (FSCI 8, TA TB TC follow), TA, TB, TC, historical bytes.
  return IsoCard("cpu", {0x0D, 0x78, 0x80, 0x70, 0x02, 0x53, 0x49, 0x4D, 0x43, 0x50, 0x55,
                         0x01, 0x00},
                 std::move(files));
}

}  // namespace sim::cards
