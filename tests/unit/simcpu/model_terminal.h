// The terminal in front of the simulator's models themselves, in-process.
#pragma once

#include "cards/iso_card.h"
#include "cards/issuing_card.h"
#include "cards/psam.h"
#include "terminal.h"

namespace simcpu {

// Puts a Terminal in front of two simulated cards held in the same object, so tests can send APDUs
// and also inspect the models directly. The base is built before the members, but its callbacks
// only capture this and use card and psam later, when called.
class ModelTerminal : public Terminal {
 public:
  explicit ModelTerminal(const Bytes& pin = {0x90, 0x71})
      : Terminal(Link{[this](const Bytes& apdu) { return card.Process(apdu); },
                      [this](const Bytes& apdu) { return psam.Process(apdu); },
                      [this] { card.Reset(); }, [this] { psam.Reset(); }}),
        card(sim::cards::MakeDefaultCpuCard()),
        psam(sim::cards::MakeDefaultPsam(pin)) {
    // Both models start out freshly reset, before a test sends its first command.
    card.Reset();
    psam.Reset();
  }

  sim::cards::IssuingCard& Os() { return *card.As<sim::cards::IssuingCard>(); }
  const sim::cards::CardFile& File(const std::string& path) { return *Os().Find(path); }

  sim::cards::IsoCard card;
  sim::cards::IsoCard psam;
};

}  // namespace simcpu
