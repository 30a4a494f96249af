// Control commands of the issuing CPU card and the PSAM models.
#include <string>

#include "cards/issuer_keys.h"
#include "cards/issuing_card.h"
#include "cards/psam.h"
#include "control_reply.h"
#include "station.h"

namespace sim {

// Dispatches on the first word and the number of arguments together, so a known word with the
// wrong count falls through to the usage line at the end. The model check comes first: with
// another card model inserted, even a malformed command gets that error instead of the usage.
std::string Station::CpuModel(const Words& args) {
  auto* card = firmware_.Cpu().As<cards::IssuingCard>();
  if (!card) return Error("the CPU card is not the issuing card");
  if (args.size() == 2 && (args[0] == "records" || args[0] == "signed" || args[0] == "binary")) {
    const cards::CardFile* file = card->Find(args[1]);
    if (!file || file->IsDirectory()) return Error("no file " + args[1]);
    const bool binary = file->kind == cards::CardFile::Kind::Binary;
    // Both sides must agree: "binary" needs a binary file, "records" and "signed" need any other
    // kind. The latter two are not told apart, so "signed" on a file without signed records
    // answers Ok with empty text.
    if ((args[0] == "binary") != binary) return Error(args[1] + " is not a file of that kind");
    if (binary) return Ok(ToHex(file->binary));
    std::string text;
    if (args[0] == "records") {
      for (const Bytes& record : file->records) text += (text.empty() ? "" : " ") + ToHex(record);
    } else {
      for (const unsigned record : file->signedRecords) {
        text += (text.empty() ? "" : " ") + std::to_string(record);
      }
    }
    return Ok(text);
  }
  if (args.size() == 2 && args[0] == "fault" && (args[1] == "mac" || args[1] == "none")) {
    card->SpoilNextMac(args[1] == "mac");
    return Ok(args[1]);
  }
  if (args.size() == 1 && args[0] == "fresh") {
    card->Fresh();
    return Ok();
  }
  // Another answer to select, such as one too short to hold the ATS factor.
  if (args.size() == 2 && args[0] == "ats") {
    const auto ats = args[1] == "default" ? std::optional(cards::CardAts()) : FromHex(args[1]);
    // FromHex turns empty text into an empty vector, not nullopt, hence the separate test for
    // empty.
    if (!ats || ats->empty() || ats->size() > 64) return Error("1-64 bytes of hex expected");
    firmware_.Cpu().SetAnswerToReset(*ats);
    return Ok(ToHex(*ats));
  }
  return Usage("cpu");
}

// Slots count from 1. An empty slot or a module of another model is passed over.
void Station::ApplyPsamPin() {
  for (unsigned slot = 1; slot <= reader::kPsamSlots; ++slot) {
    cards::IsoCard* module = firmware_.Psam(slot);
    if (auto* psam = module ? module->As<cards::Psam>() : nullptr) psam->SetPin(options_.psamPin);
  }
}

std::string Station::PsamModel(const Words& args) {
  if (args.size() == 2 && args[0] == "pin") {
    const auto pin = FromHex(args[1]);
    if (!pin || pin->empty() || pin->size() > 8) return Error("1-8 bytes of hex digits expected");
    // Stored before the call because ApplyPsamPin reads the PIN from options_.
    options_.psamPin = *pin;
    ApplyPsamPin();
    return Ok();
  }
  // Stays empty for "fault none", and that empty value goes to each PSAM in the loop below. "fault
  // cipher 6110" parses to 0x61 and 0x10 and gives 0x6110.
  std::optional<std::uint16_t> word;
  if (args.size() == 3 && args[0] == "fault" && args[1] == "cipher") {
    const auto bytes = FromHex(args[2]);
    if (!bytes || bytes->size() != 2 || (*bytes)[0] != 0x61) {
      return Error("a status word 61xx expected");
    }
    word = static_cast<std::uint16_t>((*bytes)[0] << 8 | (*bytes)[1]);
  } else if (!(args.size() == 2 && args[0] == "fault" && args[1] == "none")) {
    return Usage("psam");
  }
  for (unsigned slot = 1; slot <= reader::kPsamSlots; ++slot) {
    cards::IsoCard* module = firmware_.Psam(slot);
    if (auto* psam = module ? module->As<cards::Psam>() : nullptr) psam->AnswerNextCipher(word);
  }
  return Ok();
}

}  // namespace sim
