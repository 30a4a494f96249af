// The CPU-card library's hex text: any text converts to ceil(digits / 2) bytes, bytes
// written out read back as themselves, and the comparisons agree with the conversions.
#include <string>
#include <string_view>

#include "cardlib/core/hex.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const cardlib::Bytes bytes = cardlib::HexToBytes(text);
  // Holds for text that is not hex at all, since the count depends on length alone: 3 characters
  // give (3 + 1) / 2 = 2 bytes, and empty text gives none.
  fuzz::Check(bytes.size() == (size + 1) / 2, "not ceil(digits / 2) bytes");

  const std::string written = cardlib::BytesToHex(data, size);
  fuzz::Check(written.size() == 2 * size && cardlib::IsHexText(written), "bytes written as other than hex digits");
  const cardlib::Bytes back = cardlib::HexToBytes(written);
  fuzz::Check(back == cardlib::Bytes(data, data + size), "hex text does not read back as its bytes");

  if (cardlib::IsHexText(text)) {
    fuzz::Check(cardlib::SameHex(text, text), "a text is not the same hex as itself");
    // An odd text cannot come back as it was: 3 digits become 2 bytes, which are written as 4
    // digits, so only even lengths are compared.
    if (size % 2 == 0)
      fuzz::Check(cardlib::SameHex(cardlib::BytesToHex(bytes), text), "hex text changed by a round trip");
  }
  // The leading 00 gives PutHexByte two characters to overwrite at position 0 even when the input
  // is empty.
  std::string templ = "00" + std::string(text.substr(0, 8));
  const auto low = static_cast<unsigned>(size & 0xFF);
  cardlib::PutHexByte(low, templ, 0);
  fuzz::Check(templ.substr(0, 2) == cardlib::HexByte(low), "the byte put is not the byte's digits");
  return 0;
}
