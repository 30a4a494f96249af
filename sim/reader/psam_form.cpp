#include "reader/psam_form.h"

namespace sim::reader {

Bytes PlainPsamApdu(const Bytes& apdu) {
  constexpr std::size_t kHeader = 4;
  Bytes plain = apdu;
  const std::size_t n = apdu.size();
  if (n == kHeader + 2 && apdu[kHeader] == 0) {
    plain.erase(plain.begin() + kHeader);  // header, 0, Le
  } else if (n > kHeader + 2 && apdu[kHeader + 1] == 0) {
    const std::size_t lc = apdu[kHeader];
    // header, Lc, 0, Lc data bytes, and perhaps Le
    if (n == kHeader + 2 + lc || n == kHeader + 3 + lc) plain.erase(plain.begin() + kHeader + 1);
  }
  return plain;
}

}  // namespace sim::reader
