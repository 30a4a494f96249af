// The issuing CPU card: DDF1 with DF01-DF03 under it, record files written only under
// secure messaging that the card deciphers and checks itself with its own diversified
// keys and its last challenge, external authentication, and record signing.
#pragma once

#include <cstdint>
#include <map>

#include "cards/file_card.h"
#include "cards/issuer_keys.h"
#include "crypto/sm4.h"

namespace sim::cards {

constexpr unsigned kAuthTries = 15;

class IssuingCard : public FileCard {
 public:
  IssuingCard();

  // The card as personalised: its records, signatures and retry counters.
  void Fresh();
  // The next secured command (record write or signing) arrives with its MAC spoiled.
  void SpoilNextMac(bool spoil) { spoilMac_ = spoil; }

 protected:
  Bytes Execute(const Bytes& command) override;

 private:
  struct AuthKey {
    crypto::Key key;
    bool echoesChallenge;  // the clear value must be the challenge before the last
    unsigned tries;
  };

  struct Command {
    std::uint8_t cla, ins;
    Bytes (IssuingCard::*run)(const Bytes& command);
  };
  static const Command kCommands[];

  Bytes SecuredRecord(const Bytes& command);
  Bytes PlainRecordWrite(const Bytes& command);
  Bytes Sign(const Bytes& command);
  Bytes ExternalAuthenticate(const Bytes& command);
  // The MAC at the end of `command` against one over the rest of it with `key` and the
  // last challenge; the session key through `session`. 0 when it matches, else the SW.
  std::uint16_t CheckMac(const Bytes& command, const crypto::Key& key, crypto::Key& session);

  std::map<std::uint16_t, crypto::Key> writeKeys_;                  // by directory
  std::map<std::uint16_t, std::map<std::uint8_t, AuthKey>> authKeys_;  // directory, ref
  crypto::Key signKey_{};
  bool spoilMac_ = false;
};

}  // namespace sim::cards
