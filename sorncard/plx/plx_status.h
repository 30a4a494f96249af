// Result bytes of the reader operations: the reader's own status byte of an accepted
// answer, or one of the operations' own codes below; and the map that turns them into
// the card library's results.
#pragma once

#include <cstdint>

namespace sorncard::plx {

using PlxResult = std::uint8_t;

namespace status {
constexpr PlxResult kOk = 0;
constexpr PlxResult kTimeoutsFailed = 3;   // piccread: setting the time-outs failed
constexpr PlxResult kBadAnswer = 22;       // wrong echo, status not allowed, or a fault
constexpr PlxResult kNoDevice = 23;        // slot 0 of the channel did not open
constexpr PlxResult kTransferFailed = 24;  // transfer failed or answer under two bytes
constexpr PlxResult kBadCheckByte = 28;    // FrameCrc of the answer wrong
}  // namespace status

// The card library's result for a reader operation's result.
std::uint8_t PlxStatusMap(PlxResult value);

}  // namespace sorncard::plx
