// ICCSet: the user card (CPU card or M1 card) in the field, or the PSAM in slot 1.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstring>

#include "cardlib/core/card_lib.h"
#include "cardlib/core/hex.h"
#include "cardlib/core/psam_pin.h"
#include "cardlib/core/result_codes.h"
#include "platform/debug.h"

namespace cardlib {

namespace {

constexpr std::size_t kMinCpuAtsBytes = 9;  // an ATS of 8 bytes or fewer is an M1 card
constexpr std::size_t kFactorBytes = 8;
constexpr char kReadRecord39[] = "00b2390005";
constexpr std::size_t kRecord39Bytes = 5;

// Writes at most kCardTextSize bytes. 256 bytes of ATS make 512 digits, which with the terminator
// fill the 513 exactly; longer text is cut.
void PutText(char* out, const std::string& text) {
  const std::size_t length = std::min(text.size(), kCardTextSize - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// AtsFactor from the ATS, or nullopt when the ATS does not hold one.
std::optional<std::string> AtsFactorOf(const Bytes& ats, AtsFactorRule rule) {
  // A zero-based index: the fixed rule takes ats[9] to ats[16] and so needs an ATS of at least 17
  // bytes.
  std::size_t first = 9;
  if (rule == AtsFactorRule::kFirstPair0081) {
    // Starting at the size makes the length check below fail when no 00 81 pair is found. When one
    // is found, the factor begins with the pair itself.
    first = ats.size();
    for (std::size_t i = 0; i + 1 < ats.size(); ++i) {
      if (ats[i] == 0x00 && ats[i + 1] == 0x81) {
        first = i;
        break;
      }
    }
  }
  if (first + kFactorBytes > ats.size()) return std::nullopt;
  return BytesToHex(ats.data() + first, kFactorBytes);
}

}  // namespace

int CardLib::CardSet(int mode, std::uint8_t* type, char* text) {
  // Done before the argument check, so the type is reset even when text is null.
  if (type != nullptr && reader_.Values().cardTypeUnknownAtStart) *type = kCardTypeUnknown;
  if (type == nullptr || text == nullptr) return code::kInvalidArgument;
  switch (mode & 0xFF) {
    case 0:
      return CardSetUserCard(type, text);
    case 1:
      return CardSetPsam(type, text);
    default:
      return code::kInvalidArgument;
  }
}

// Fills atsFactor_ and cardNoFactor_, from which UserCardAuth and SignRec derive their keys, so it
// has to succeed for a card before those are used.
int CardLib::CardSetUserCard(std::uint8_t* type, char* text) {
  std::uint32_t serial = 0;
  if (reader_.Values().searchBeforeActivation && reader_.SearchM1Card(serial) != 0) {
    return code::kNoCard;
  }
  Bytes ats;
  // A failed activation and a short ATS both lead to the M1 path, which does its own search.
  if (reader_.ActivateUserCard(ats) != 0 || ats.size() < kMinCpuAtsBytes) {
    return CardSetM1(type, text);
  }
  *type = kCardTypeCpu;
  // Type and text are set before the factor is looked for, so an ATS of 9 to 16 bytes under the
  // fixed rule is still reported as a CPU card although the call returns kReadRefused.
  PutText(text, BytesToHex(ats));
  const auto factor = AtsFactorOf(ats, reader_.Values().atsFactorRule);
  if (!factor) {
    platform::DebugLine("cardlib: the card's ATS holds no diversification factor");
    return code::kReadRefused;
  }
  atsFactor_ = *factor;
  // The record read below names no file and works on the EF selected here. This also sets
  // currentDf_ to DDF1.
  if (const int result = SelectPath(Target::kUserCard, "DDF1", "", "EF05"); result != 0) {
    return result;
  }
  CardAnswer answer;
  // Five bytes are ten digits, just what substr(4, 6) below needs.
  if (ExchangeUserCard(reader_, kReadRecord39, answer) != 0 || !Is9000(answer) ||
      answer.data.size() < 2 * kRecord39Bytes) {
    return code::kReadRefused;
  }
  // The six characters after the record's tag and length, as character codes, then "00".
  const std::string digits = answer.data.substr(4, 6);
  // The digits' character codes are used, not their values: "123456" becomes 313233343536, and
  // with 3030 the factor is 8 bytes long.
  cardNoFactor_ = BytesToHex(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()) +
                  "3030";
  return code::kOk;
}

int CardLib::CardSetM1(std::uint8_t* type, char* text) {
  std::uint32_t serial = 0;
  if (reader_.SearchM1Card(serial) != 0) return code::kNoCard;
  if (!cardData_.Loaded()) return code::kNoCardDataLibrary;
  const CardDataNames& names = reader_.Values().cardDataNames;
  int scanned = 0;
  // The build value decides the signature the looked-up function is called with; it must match the
  // loaded library, since the cast in Find checks nothing.
  if (reader_.Values().scanCardTakesSerial) {
    const auto scan = cardData_.Find<CardDataScanFn>(names.scanCard);
    if (scan == nullptr) return code::kNoCardDataLibrary;
    scanned = scan(0, &serial);
  } else {
    const auto scan = cardData_.Find<CardDataVoidFn>(names.scanCard);
    if (scan == nullptr) return code::kNoCardDataLibrary;
    scanned = scan();
  }
  if (LowByte(scanned) != 0) return code::kNoCard;
  char serialText[12];
  // Lower case without leading zeros: 0x0A1B2C3D gives "a1b2c3d". Eight digits and the terminator
  // fit the 12 bytes.
  std::snprintf(serialText, sizeof serialText, "%x", static_cast<unsigned>(serial));
  PutText(text, serialText);
  *type = kCardTypeM1;
  return code::kOk;
}

// Reset, directory selection and PIN must succeed in this order; type and text are written only
// after the PSAM has accepted the PIN.
int CardLib::CardSetPsam(std::uint8_t* type, char* text) {
  Bytes answerToReset;
  if (reader_.ResetPsam(answerToReset) != 0) return code::kPsamFailed;
  if (SelectPath(Target::kPsam, "DF01", "", "") != 0) return code::kPsamFailed;
  const BuildValues& values = reader_.Values();
  const auto pin = PsamPin(values);
  if (!pin) {
    platform::DebugLine(std::string("cardlib: ") + kPsamPinVariable + " is not " +
                        std::to_string(2 * values.psamPinBytes) +
                        " hex digits; the PIN was not presented");
    return code::kPsamFailed;
  }
  CardAnswer answer;
  const std::string verify = "00200000" + HexByte(static_cast<unsigned>(values.psamPinBytes)) + *pin;
  // kHeaderOnly keeps the PIN out of the debug log.
  if (ExchangePsam(reader_, verify, answer, Shown::kHeaderOnly) != 0 || !Is9000(answer)) {
    return code::kPsamFailed;
  }
  PutText(text, BytesToHex(answerToReset));
  *type = kCardTypePsam;
  return code::kOk;
}

}  // namespace cardlib
