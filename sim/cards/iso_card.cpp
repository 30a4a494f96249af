/*
 * Puts a card operating system behind one command-and-answer call, where queued answers go out
 * first, and builds the station's two default cards.
 */
#include "cards/iso_card.h"

#include "cards/issuer_keys.h"
#include "cards/issuing_card.h"
#include "cards/psam.h"

namespace sim::cards {

IsoCard::IsoCard(std::string name, Bytes answerToReset, std::unique_ptr<CardOs> os)
    : name_(std::move(name)), answerToReset_(std::move(answerToReset)), os_(std::move(os)) {}

void IsoCard::Reset() { os_->Reset(); }

Bytes IsoCard::Process(const Bytes& command) {
  lastCommand_ = command;
  // A queued answer leaves the operating system untouched: its current file and challenges stay as
  // they were, though the command is still recorded. Reset does not empty the queue.
  if (!queued_.empty()) {
    Bytes answer = std::move(queued_.front());
    queued_.pop_front();
    return answer;
  }
  return os_->Run(command);
}

IsoCard MakeDefaultPsam(const Bytes& pin) {
  return IsoCard("psam", {0x3B, 0x6C, 0x00, 0x02, 0x53, 0x49, 0x4D, 0x50, 0x53, 0x41, 0x4D,
                          0x01, 0x00, 0x00, 0x00, 0x01},
                 std::make_unique<Psam>(pin));
}

IsoCard MakeDefaultCpuCard() {
  return IsoCard("cpu", CardAts(), std::make_unique<IssuingCard>());
}

}  // namespace sim::cards
