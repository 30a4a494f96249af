// The reader's command set: each operation is one CommandCycle with a request frame and
// an answer check of its own. Serials are the card's four serial bytes, keys six bytes;
// p1 to p4 are single bytes whose meaning is the reader's. Outputs (serial out, in/out
// arguments, data out) are written only when the answer passes its checks; a missing
// output pointer is simply not written, a missing input pointer gives 22 and sends
// nothing. Results: the status of an accepted answer, or a code of plx_status.h.
//
// request (bytes)                                   answer           failed transfer
// F0 (1)                                            serial, rule A   retry
// E1 serial check (6)                               status           retry
// D2 serial p2 p3 key check (14)                    status           24 at once
// C3 serial p2 p3 check (8)                         status           24 at once
// 96 (1)                                            status           24 at once
// B4 block check (3)                                block            3 or 24
// A5 block data16 check (19)                        status           24
// 78 p1 serial p3 p4 key check (15)                 sector           retry
// 69 p1 serial p3 p4 key data48 check (63)          serial, rule B   retry
// 3C p1 serial p3 p4 key key check (21)             serial, rule A   retry
// F1 p1 serial p3 p4 key bytes17 check (32)         serial, rule A   retry
// 4B p1 serial pair p4 check (10)                   serial and pair  24
// 87 p1 p2 key check (10)                           status           retry
// 5A p1 p2 bytes48 check (52)                       status           retry
// F5 (1)                                            serial, no rule  retry
// F6 data4 check (6)                                status           retry
// 2D text30 check (32)                              beep             retry
// 0F value-low value-high check (4)                 beep             retry
// 1E (1)                                            serial, no rule  retry
#pragma once

#include <cstdint>

#include "sorncard/plx/command_cycle.h"
#include "sorncard/plx/plx_status.h"

namespace sorncard::plx {

PlxResult piccrequest(PlxLink& link, std::uint8_t* serial);
PlxResult piccrequestex(PlxLink& link, const std::uint8_t* serial);
PlxResult piccauthkey1(PlxLink& link, const std::uint8_t* serial, std::uint8_t p2,
                       std::uint8_t p3, const std::uint8_t* key);
PlxResult piccauthkey2(PlxLink& link, const std::uint8_t* serial, std::uint8_t p2,
                       std::uint8_t p3);
PlxResult picchalt(PlxLink& link);
PlxResult piccread(PlxLink& link, std::uint8_t block, std::uint8_t* data16);
PlxResult piccwrite(PlxLink& link, std::uint8_t block, const std::uint8_t* data16);
PlxResult piccreadex(PlxLink& link, std::uint8_t p1, std::uint8_t* serial, std::uint8_t p3,
                     std::uint8_t p4, const std::uint8_t* key, std::uint8_t* data48);
PlxResult piccwriteex(PlxLink& link, std::uint8_t p1, std::uint8_t* serial, std::uint8_t p3,
                      std::uint8_t p4, const std::uint8_t* key, const std::uint8_t* data48);
PlxResult piccchangesinglekey(PlxLink& link, std::uint8_t p1, std::uint8_t* serial,
                              std::uint8_t p3, std::uint8_t p4, const std::uint8_t* firstKey,
                              const std::uint8_t* secondKey);
PlxResult piccchangesinglekeyex(PlxLink& link, std::uint8_t p1, std::uint8_t* serial,
                                std::uint8_t p3, std::uint8_t p4, const std::uint8_t* key,
                                const std::uint8_t* bytes17);
PlxResult piccchangeallkey(PlxLink& link, std::uint8_t p1, std::uint8_t* serial,
                           std::uint8_t* pair, std::uint8_t p4);
PlxResult pcdwritekeytoe2(PlxLink& link, std::uint8_t p1, std::uint8_t p2,
                          const std::uint8_t* key);
PlxResult pcdwritekeytoram(PlxLink& link, std::uint8_t p1, std::uint8_t p2,
                           const std::uint8_t* bytes48);
PlxResult pcdgetcustomizedata1(PlxLink& link, std::uint8_t* data4);
PlxResult pcdsetcustomizedata1(PlxLink& link, const std::uint8_t* data4);
// The value's low two bytes go out.
PlxResult pcdbeep(PlxLink& link, std::uint32_t value);
PlxResult pcdgetdevicenumber(PlxLink& link, std::uint8_t* number4);
// The first min(length, 30) characters of the zero-terminated text, padded with spaces
// to 30 (a missing text is all spaces).
PlxResult lcddispfull(PlxLink& link, const char* text);
// The host computer's speaker at 2000 Hz for 300 ms; the platform call's success value.
bool mybeep();

}  // namespace sorncard::plx
