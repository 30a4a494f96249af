// The PSAM command form of the card-data library: its APDUs carry one extra zero byte,
// after the four-byte header (header, 0, Le) or after the length byte (header, Lc, 0,
// data [, Le]). The reader takes both forms and hands the module the plain APDU.
#pragma once

#include "util/hex.h"

namespace sim::reader {

// The plain APDU: `apdu` with the inserted zero removed when it has that form, otherwise
// `apdu` unchanged. "Header, 0, Le" has no plain reading; "header, Lc, 0, ..." one more
// byte long than a plain APDU with that Lc would be, or exactly as long as a plain one
// with Le, is taken in the library's form: the one plain APDU that reads alike (Lc data
// bytes starting with 0, then Le) is not one the station's libraries send to a PSAM. Five
// bytes stay as they are: "header, 0" from a four-byte APDU reads as a plain Le of 0.
Bytes PlainPsamApdu(const Bytes& apdu);

}  // namespace sim::reader
