// The PSAM: master keys in DF01 behind a PIN, session keys diversified by the card's
// factors and challenge, encipher and MAC answered 61xx for GET RESPONSE (T=0).
#pragma once

#include <cstdint>
#include <optional>

#include "cards/file_card.h"
#include "crypto/sm4.h"

namespace sim::cards {

constexpr unsigned kPinTries = 5;

class Psam : public FileCard {
 public:
  explicit Psam(Bytes pin);

  void Reset() override;
  // A new PIN; the PIN tries are restored.
  void SetPin(Bytes pin);
  // The next encipher is answered `word` (61xx) and GET RESPONSE then gives xx bytes.
  void AnswerNextCipher(std::optional<std::uint16_t> word) { cipherWord_ = word; }

 protected:
  Bytes Execute(const Bytes& command) override;
  Bytes SelectAnswer(const CardFile& file, bool wantsFci) override;

 private:
  struct Command {
    std::uint8_t cla, ins;
    Bytes (Psam::*run)(const Bytes& command);
  };
  static const Command kCommands[];

  Bytes Verify(const Bytes& command);
  Bytes KeyInit(const Bytes& command);
  Bytes Compute(const Bytes& command);
  Bytes GetResponse(const Bytes& command);
  Bytes Respond(Bytes data, std::uint16_t word);  // 61xx, data kept for GET RESPONSE
  void LosePin();                                  // and the session key with it

  Bytes pin_;
  unsigned pinTries_ = kPinTries;
  bool pinVerified_ = false;              // in DF01; any other directory forgets it
  std::optional<crypto::Key> session_;    // serves one computation, under the verified PIN
  std::optional<Bytes> response_;         // waits for the next command, GET RESPONSE
  std::optional<Bytes> waiting_;          // what the command now running may fetch
  std::optional<std::uint16_t> cipherWord_;
};

}  // namespace sim::cards
