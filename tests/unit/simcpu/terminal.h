// A terminal in front of the simulator's issuing card and PSAM: the command sequences of
// a secured write, an external authentication and a signing, built from APDUs alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/hex.h"

namespace simcpu {

using sim::Bytes;

inline Bytes H(const std::string& hex) {
  const auto bytes = sim::FromHex(hex);
  EXPECT_TRUE(bytes) << hex;
  return bytes.value_or(Bytes{});
}

inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Answer {
  Bytes data;
  std::uint16_t sw = 0;
};

inline Answer Split(Bytes response) {
  Answer answer;
  if (response.size() < 2) return answer;
  answer.sw = static_cast<std::uint16_t>(response[response.size() - 2] << 8 | response.back());
  response.resize(response.size() - 2);
  answer.data = std::move(response);
  return answer;
}

// The ATS factor and the card-number factor of the simulated card, as a terminal finds
// them: ATS bytes 9-16, and the digits of record 39 of EF05 as characters then "00".
inline const Bytes kAtsFactor = H("0081202612230001");
inline const Bytes kCardNoFactor = H("3538343733363030");

// How the terminal reaches the card and the PSAM: in-process models or a reader.
struct Link {
  std::function<Bytes(const Bytes&)> card, psam;  // one APDU, the response with its SW
  std::function<void()> activateCard, resetPsam;
};

class Terminal {
 public:
  explicit Terminal(Link link) : link_(std::move(link)) {}

  Answer ToCard(const Bytes& apdu) { return Split(link_.card(apdu)); }
  Answer ToPsam(const Bytes& apdu) {
    lastPsamCommand = apdu;
    return Split(link_.psam(apdu));
  }

  // Reset, DF01, PIN: the PSAM ready for key inits.
  void PreparePsam(const Bytes& verify = H("00200000029071")) {
    link_.resetPsam();
    ASSERT_EQ(ToPsam(H("00A4000002DF01")).sw >> 8, 0x61);
    ASSERT_EQ(ToPsam(verify).sw, 0x9000);
  }

  // The card activated with `path` selected, such as {"DDF1", "DF02", "EF07"}.
  void SelectOnCard(std::initializer_list<const char*> path) {
    link_.activateCard();
    for (const char* name : path) {
      ASSERT_EQ(ToCard(H(std::string("00A4000002") + name)).sw, 0x9000) << name;
    }
  }

  Bytes Challenge() {
    const Answer answer = ToCard(H("0084000008"));
    EXPECT_EQ(answer.sw, 0x9000);
    return answer.data;
  }

  // An FA computation answered 61xx and fetched; nullopt when either step is refused.
  std::optional<Bytes> Compute(const Bytes& apdu) {
    const Answer first = ToPsam(apdu);
    if (first.sw >> 8 != 0x61) return std::nullopt;
    const Answer fetched = ToPsam(Cat(H("00C00000"), {static_cast<std::uint8_t>(first.sw)}));
    if (fetched.sw != 0x9000) return std::nullopt;
    return fetched.data;
  }

  std::uint16_t KeyInit(const std::string& tmpl, const Bytes& diversification) {
    return ToPsam(Cat(H(tmpl), diversification)).sw;
  }

  // Length byte, record, padding; "80FA0000" Lc block.
  std::optional<Bytes> Encipher(const Bytes& record) {
    Bytes block = Cat({static_cast<std::uint8_t>(record.size())}, record);
    block = Pad(block);
    lastEncipher = Cat(H("80FA0000"), Cat({static_cast<std::uint8_t>(block.size())}, block));
    return Compute(lastEncipher);
  }

  // 16 zero bytes, the input, padding; "80FA0500" Lc input.
  std::optional<Bytes> Mac(const Bytes& input) {
    const Bytes block = Pad(Cat(Bytes(16, 0), input));
    lastMac = Cat(H("80FA0500"), Cat({static_cast<std::uint8_t>(block.size())}, block));
    return Compute(lastMac);
  }

  // The factors a key init template takes (P1 4x: both) and the card's challenge.
  static Bytes Diversification(const std::string& keyInit, const Bytes& challenge) {
    const bool twoFactors = keyInit.substr(4, 1) == "4";
    return Cat(twoFactors ? Cat(kAtsFactor, kCardNoFactor) : kAtsFactor, challenge);
  }

  struct Spoilers {
    std::function<void(Bytes&)> diversification;  // before it reaches the PSAM
    std::function<void(Bytes&)> cipher;           // before the MAC is computed over it
  };

  // A secured record command: challenge, key init, encipher, key init, MAC over header
  // and cipher text; the command, not yet sent.
  Bytes BuildSecured(const std::string& keyInit, const Bytes& header, const Bytes& record,
                     const Spoilers& spoil = {}) {
    Bytes data = Diversification(keyInit, Challenge());
    if (spoil.diversification) spoil.diversification(data);
    EXPECT_EQ(KeyInit(keyInit, data), 0x9000);
    Bytes cipher = Encipher(record).value_or(Bytes{});
    EXPECT_FALSE(cipher.empty());
    if (spoil.cipher) spoil.cipher(cipher);
    EXPECT_EQ(KeyInit(keyInit, data), 0x9000);
    Bytes command = Cat(header, cipher);
    const auto mac = Mac(command);
    EXPECT_TRUE(mac);
    return Cat(command, mac.value_or(Bytes{}));
  }

  Answer SecureWrite(const std::string& keyInit, const Bytes& header, const Bytes& record,
                     const Spoilers& spoil = {}) {
    return ToCard(BuildSecured(keyInit, header, record, spoil));
  }

  static Bytes Pad(Bytes data) {
    data.push_back(0x80);
    while (data.size() % 16) data.push_back(0);
    return data;
  }

  Bytes lastEncipher, lastMac, lastPsamCommand;

 private:
  Link link_;
};

}  // namespace simcpu
