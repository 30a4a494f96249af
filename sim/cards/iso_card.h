// An ISO/IEC 7816-4 card as the reader sees it: an answer to reset, an operating system
// that runs each command APDU, and the control side's queued answers. Stands behind a
// PSAM slot and behind the contactless CPU card.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "cards/card_os.h"
#include "util/hex.h"

namespace sim::cards {

class IsoCard {
 public:
  // `answerToReset`: what activation returns (ATR for a PSAM, ATS for a CPU card).
  IsoCard(std::string name, Bytes answerToReset, std::unique_ptr<CardOs> os);

  const std::string& Name() const { return name_; }
  const Bytes& AnswerToReset() const { return answerToReset_; }
  void SetAnswerToReset(Bytes answer) { answerToReset_ = std::move(answer); }

  // Activation: the current file is the master file again.
  void Reset();
  // One command APDU in, one response APDU out (data + SW1 SW2). A queued answer, when
  // there is one, is taken instead of running the command.
  Bytes Process(const Bytes& command);

  void QueueAnswer(Bytes answer) { queued_.push_back(std::move(answer)); }
  const Bytes& LastCommand() const { return lastCommand_; }

  // The operating system as its own type, for the control side; null when it is another.
  template <typename Os>
  Os* As() {
    return dynamic_cast<Os*>(os_.get());
  }

 private:
  std::string name_;
  Bytes answerToReset_;
  std::unique_ptr<CardOs> os_;
  std::deque<Bytes> queued_;
  Bytes lastCommand_;
};

// The default modules of the station: the PSAM (PIN as hex digits) and the issuing card.
IsoCard MakeDefaultPsam(const Bytes& pin = {0x90, 0x71});
IsoCard MakeDefaultCpuCard();

}  // namespace sim::cards
