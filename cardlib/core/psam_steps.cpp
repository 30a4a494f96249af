/*
 * Runs the PSAM's share of secured commands as exchanges of hex text, two digits to a byte.
 * PsamEncipher and PsamMac take one path: pad the input, put the head and Lc before it, send it,
 * then fetch the result with GET RESPONSE. SecureWrite calls PsamKeyInit afresh before each of the
 * two. An output string is assigned only on success, so after a false it still holds what the
 * caller had in it.
 */
#include "cardlib/core/psam_steps.h"

#include "cardlib/core/exchange.h"
#include "cardlib/core/hex.h"

namespace cardlib {

namespace {

constexpr std::size_t kBlockBytes = 16;
constexpr std::size_t kMacBytes = 4;
const std::string kZeroIv(2 * kBlockBytes, '0');

// A computation command answered 61xx, then GET RESPONSE with Le = xx answered 9000.
bool Compute(ReaderBackEnd& reader, const std::string& apdu, std::string& result) {
  CardAnswer answer;
  if (ExchangePsam(reader, apdu, answer) != 0 || answer.sw.compare(0, 2, "61") != 0) return false;
  CardAnswer fetched;
  if (ExchangePsam(reader, "00C00000" + answer.sw.substr(2), fetched) != 0 || !Is9000(fetched)) {
    return false;
  }
  result = fetched.data;
  return true;
}

// "80FA" P1 P2 then Lc and the body; false when Lc would not fit its byte.
bool BuildCompute(std::string_view head, const std::string& body, std::string& apdu) {
  const std::size_t length = body.size() / 2;
  // This limit is what sets kMaxSecuredRecordBytes. A 206-byte record enciphers to 208 bytes, so
  // the MAC input is 16 + 5 + 208 = 229, padded to 240. With 207 bytes the cipher grows to 224 and
  // the input to 245, padded to 256, which no longer fits.
  if (length > 255) return false;
  apdu = std::string(head) + HexByte(static_cast<unsigned>(length)) + body;
  return true;
}

}  // namespace

void PadTo16(std::string& hex) {
  const std::size_t r = (hex.size() / 2) % kBlockBytes;
  hex += "80";
  // With 5 bytes r is 5, so 80 and ten zero bytes follow; with 16 bytes r is 0 and a whole block,
  // 80 and fifteen zero bytes, is added.
  hex.append(2 * (kBlockBytes - 1 - r), '0');
}

std::string FoldHalves(std::string_view block32) {
  const Bytes block = HexToBytes(block32.substr(0, 2 * kBlockBytes));
  Bytes folded(kBlockBytes / 2);
  // The second bound covers a short block: with 12 bytes four are folded and the other four stay
  // zero.
  for (std::size_t i = 0; i < folded.size() && i + 8 < block.size(); ++i) {
    folded[i] = static_cast<std::uint8_t>(block[8 + i] ^ block[i]);
  }
  return BytesToHex(folded);
}

bool PsamKeyInit(ReaderBackEnd& reader, std::string_view keyInitTemplate,
                 std::string_view diversification) {
  CardAnswer answer;
  const std::string apdu = std::string(keyInitTemplate) + std::string(diversification);
  return ExchangePsam(reader, apdu, answer) == 0 && Is9000(answer);
}

bool PsamEncipher(ReaderBackEnd& reader, std::string_view data, std::string& cipher) {
  if (data.size() / 2 > 255) return false;
  std::string block = HexByte(static_cast<unsigned>(data.size() / 2)) + std::string(data);
  // A 20-byte record makes 1 + 20 = 21 bytes, padded to 32, the same block size WriteRec has
  // already counted into the header.
  PadTo16(block);
  std::string apdu, result;
  if (!BuildCompute("80FA0000", block, apdu) || !Compute(reader, apdu, result)) return false;
  if (result.size() != block.size()) return false;  // the card's Lc counts the whole block
  cipher = result;
  return true;
}

bool PsamMac(ReaderBackEnd& reader, std::string_view data, std::string& mac) {
  std::string input = kZeroIv + std::string(data);
  PadTo16(input);
  std::string apdu, result;
  if (!BuildCompute("80FA0500", input, apdu) || !Compute(reader, apdu, result)) return false;
  if (result.size() != 2 * kMacBytes) return false;  // the protected command's Lc counts four
  mac = result;
  return true;
}

bool PsamAuthCipher(ReaderBackEnd& reader, std::string_view block16, std::string& cryptogram) {
  CardAnswer answer;
  if (ExchangePsam(reader, "80FA000010" + std::string(block16), answer) != 0 ||
      answer.sw != "6110") {
    return false;
  }
  CardAnswer fetched;
  if (ExchangePsam(reader, "00C0000010", fetched) != 0 || !Is9000(fetched) ||
      fetched.data.size() != 2 * kBlockBytes) {
    return false;
  }
  cryptogram = FoldHalves(fetched.data);
  return true;
}

}  // namespace cardlib
