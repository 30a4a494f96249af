/*
 * Sends a command given as hex text to the user card or the PSAM and splits the reply into data
 * and status word. Both public functions only choose the back end's transfer method and the log
 * labels; the shared helper converts, logs, transfers and maps failures to result codes. A result
 * of 0 means that a status word arrived, not that the card accepted the command, so callers still
 * have to test it. On failure the caller's answer is left untouched.
 */
#include "cardlib/core/exchange.h"

#include <span>

#include "cardlib/core/hex.h"
#include "cardlib/core/result_codes.h"
#include "platform/debug.h"

namespace cardlib {

namespace {

constexpr std::size_t kHeaderBytes = 5;

using Transfer = int (ReaderBackEnd::*)(const Bytes&, Bytes&);

int Exchange(ReaderBackEnd& reader, Transfer transfer, const char* out, const char* in,
             std::string_view apdu, CardAnswer& answer, Shown shown) {
  const Bytes command = HexToBytes(apdu);
  if (command.size() > kMaxApduBytes) return code::kExchangeFailed;
  // The data of a command shown as its header only (a PIN) are written as "**".
  const platform::HiddenBytes data{kHeaderBytes,
                                   command.size() > kHeaderBytes ? command.size() - kHeaderBytes : 0};
  // An empty span hides nothing; otherwise its one range covers everything after the five header
  // bytes.
  platform::DebugHex(out, command.data(), command.size(),
                     std::span<const platform::HiddenBytes>(&data, shown == Shown::kWhole ? 0 : 1));
  Bytes reply;
  const int result = (reader.*transfer)(command, reply);
  if (result != 0) {
    if (platform::TrafficLogging()) {
      platform::DebugLine(std::string(in) + " failed, reader code " + std::to_string(result));
    }
    return result == kEmptyPsamAnswer ? code::kDeviceControlFailed : code::kExchangeFailed;
  }
  platform::DebugHex(in, reply.data(), reply.size());
  // A reply without a whole status word is no answer at all.
  if (reply.size() < 2) return code::kExchangeFailed;
  // A reply of 01 02 90 00 gives data "0102" and sw "9000". The size check above keeps the
  // subtraction from wrapping.
  answer.data = BytesToHex(reply.data(), reply.size() - 2);
  answer.sw = BytesToHex(reply.data() + reply.size() - 2, 2);
  return code::kOk;
}

}  // namespace

int ExchangeUserCard(ReaderBackEnd& reader, std::string_view apdu, CardAnswer& answer) {
  return Exchange(reader, &ReaderBackEnd::UserCardApdu, "cardlib card >", "cardlib card <", apdu,
                  answer, Shown::kWhole);
}

int ExchangePsam(ReaderBackEnd& reader, std::string_view apdu, CardAnswer& answer, Shown shown) {
  return Exchange(reader, &ReaderBackEnd::PsamApdu, "cardlib psam >", "cardlib psam <", apdu,
                  answer, shown);
}

}  // namespace cardlib
