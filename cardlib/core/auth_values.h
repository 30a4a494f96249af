// The library's own fixed values of terminal authentication.
#pragma once

#include <cstdint>

namespace cardlib {

// Enciphered and sent in the clear in external authentication of types 0 to 3: the text
// "CSTERM01".
inline constexpr std::uint8_t kAuthTerminalValue[8] = {0x43, 0x53, 0x54, 0x45,
                                                       0x52, 0x4D, 0x30, 0x31};

// What iGetDevAuthGene and iSysAuthDev write.
inline constexpr char kDevAuthAnswer[] = "PASS";

}  // namespace cardlib
