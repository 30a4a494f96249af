// A minimal ISO/IEC 7816-4 card: a master file with a few transparent elementary files,
// SELECT by file identifier, READ BINARY and GET CHALLENGE. Stands behind a PSAM slot
// and behind the contactless CPU card.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "util/hex.h"

namespace sim::cards {

class IsoCard {
 public:
  // `answerToReset`: what activation returns (ATR for a PSAM, ATS for a CPU card).
  IsoCard(std::string name, Bytes answerToReset, std::map<std::uint16_t, Bytes> files);

  const std::string& Name() const { return name_; }
  const Bytes& AnswerToReset() const { return answerToReset_; }

  // Activation: the current file is the master file again.
  void Reset();
  // One command APDU in, one response APDU out (data + SW1 SW2). A queued answer, when
  // there is one, is taken instead of running the command.
  Bytes Process(const Bytes& command);

  void QueueAnswer(Bytes answer) { queued_.push_back(std::move(answer)); }
  const Bytes& LastCommand() const { return lastCommand_; }

 private:
  Bytes Select(const Bytes& command);
  Bytes ReadBinary(const Bytes& command);
  Bytes GetChallenge(const Bytes& command);

  std::string name_;
  Bytes answerToReset_;
  std::map<std::uint16_t, Bytes> files_;  // transparent EFs under the master file
  std::optional<std::uint16_t> current_;  // selected EF; none = the master file
  std::deque<Bytes> queued_;
  Bytes lastCommand_;
};

// The default modules of the station.
IsoCard MakeDefaultPsam();
IsoCard MakeDefaultCpuCard();

}  // namespace sim::cards
