// Challenges, external authentication of the terminal, record signing, and the fixed
// device-authentication answer.
#include <cstring>
#include <iterator>

#include "cardlib/core/card_lib.h"
#include "cardlib/core/auth_values.h"
#include "cardlib/core/hex.h"
#include "cardlib/core/psam_steps.h"
#include "cardlib/core/result_codes.h"

namespace cardlib {

namespace {

// Says which factors stand before the challenge in the key-init data. Each factor and the
// challenge are 8 bytes, so kAtsOnly gives 16 bytes and kAtsAndCardNo 24.
enum class Diversify { kAtsOnly, kAtsAndCardNo };

struct AuthType {
  bool twoChallenges;  // R1 enciphered and sent in the clear, R2 for the key
  // Header of the PSAM's key-init command. Its last byte is the data length and must agree with
  // diversify: 10 (16 bytes) for kAtsOnly, 18 (24 bytes) for kAtsAndCardNo.
  const char* keyInit;
  Diversify diversify;
  // The last byte, 11, announces 17 data bytes: 8 of cryptogram, 8 of clear value and the closing
  // "01".
  const char* externalAuthenticate;
};

// Indexed by the authentication type.
constexpr AuthType kAuthTypes[] = {
    {false, "80DE473118", Diversify::kAtsAndCardNo, "0082000411"},
    {false, "80DE473218", Diversify::kAtsAndCardNo, "0082008411"},
    {false, "80DE473318", Diversify::kAtsAndCardNo, "0082008411"},
    {false, "80DE473418", Diversify::kAtsAndCardNo, "0082008411"},
    {true, "80DE272A10", Diversify::kAtsOnly, "0082000511"},
    {true, "80DE272B10", Diversify::kAtsOnly, "0082008511"},
    {true, "80DE472C18", Diversify::kAtsAndCardNo, "0082008511"},
    {true, "80DE472D18", Diversify::kAtsAndCardNo, "0082008611"},
    {true, "80DE472E18", Diversify::kAtsAndCardNo, "0082008711"},
    {true, "80DE472F18", Diversify::kAtsAndCardNo, "0082008511"},
    {true, "80DE273010", Diversify::kAtsOnly, "0082008611"},
};

constexpr char kZeroBytes8[] = "0000000000000000";

}  // namespace

int CardLib::GetRandom(int target, int length, char* out) {
  // Only the low byte of the length counts, so 264 is taken as 8.
  const int le = length & 0xFF;
  if ((le != 8 && le != 16) || out == nullptr) return code::kInvalidArgument;
  CardAnswer answer;
  const Target chosen = (target & 0xFF) == 0 ? Target::kUserCard : Target::kPsam;
  if (Exchange(chosen, "00840000" + HexByte(static_cast<unsigned>(le)), answer) != 0) {
    return code::kExchangeFailed;
  }
  // More than asked would not fit the caller's 2 x length + 1 bytes.
  if (!Is9000(answer) || answer.data.size() > 2 * static_cast<std::size_t>(le)) {
    return code::kInvalidArgument;
  }
  // The extra byte copies the terminator, so the caller gets a C string.
  std::memcpy(out, answer.data.c_str(), answer.data.size() + 1);
  return code::kOk;
}

int CardLib::UserCardAuth(std::uint32_t type) {
  if (type >= std::size(kAuthTypes)) return code::kOk;
  const AuthType& auth = kAuthTypes[type];
  std::string r1, r2;
  // Fetches R1, and R2 only for the types with two challenges. Each must be exactly 16 hex digits,
  // or 8 bytes, because the fixed lengths in the command headers count on it.
  for (std::string* challenge : {&r1, &r2}) {
    if (challenge == &r2 && !auth.twoChallenges) break;
    CardAnswer answer;
    if (const int result = ExchangeUserCard(reader_, "0084000008", answer); result != 0) {
      return result;
    }
    if (!Is9000(answer) || answer.data.size() != 16) return code::kNoWriteKey;
    *challenge = answer.data;
  }
  // Types 0 to 3 use R1 for the key and encipher the fixed terminal value; types 4 to 10 encipher
  // R1 and use R2 for the key.
  const std::string& keyChallenge = auth.twoChallenges ? r2 : r1;
  const std::string clear = auth.twoChallenges ? r1 : BytesToHex(kAuthTerminalValue, sizeof kAuthTerminalValue);
  const std::string diversification =
      atsFactor_ + (auth.diversify == Diversify::kAtsAndCardNo ? cardNoFactor_ : std::string()) +
      keyChallenge;
  std::string cryptogram;
  // The key must be set up before the PSAM enciphers with it; when that fails, the cipher step is
  // skipped.
  if (!PsamKeyInit(reader_, auth.keyInit, diversification) ||
      !PsamAuthCipher(reader_, clear + kZeroBytes8, cryptogram)) {
    return code::kPsamFailed;
  }
  CardAnswer answer;
  if (ExchangeUserCard(reader_, auth.externalAuthenticate + cryptogram + clear + "01", answer) !=
          0 ||
      !Is9000(answer)) {
    return code::kAuthRefused;
  }
  return code::kOk;
}

int CardLib::SignRec(const char* id, int record, int mode) {
  // The null test comes first because SameHex needs a real string.
  if (id == nullptr || (!SameHex(id, "EF05") && !SameHex(id, "EF06")) || (mode != 0 && mode != 1)) {
    return code::kInvalidLayout;
  }
  if (const int result = SelectEf(id); result != 0) return result;
  std::string header = mode == 1 ? "84D2000404" : "840C000404";
  // The record number replaces the third header byte: record 3 in mode 1 gives 84D2030404. This
  // has to precede PsamMac, since the MAC is computed over the finished header.
  PutHexByte(static_cast<unsigned>(record), header, 4);
  std::string challenge;
  if (const int result = UserChallenge(challenge, code::kReadRefused); result != 0) return result;
  std::string mac;
  // The key depends on both card factors, which CardSetUserCard fills, and on the challenge just
  // fetched from the card.
  if (!PsamKeyInit(reader_, "80DE480518", atsFactor_ + cardNoFactor_ + challenge) ||
      !PsamMac(reader_, header, mac)) {
    return code::kPsamFailed;
  }
  CardAnswer answer;
  if (ExchangeUserCard(reader_, header + mac, answer) != 0 || !Is9000(answer)) {
    return code::kSignFailed;
  }
  return code::kOk;
}

}  // namespace cardlib
