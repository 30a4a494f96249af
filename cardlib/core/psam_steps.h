// The PSAM computations that secured writes, signing and authentication chain together:
// key initialisation from diversification data, enciphering, MAC, and the authentication
// cipher. Each step answers true when it succeeded; callers turn failure into their code.
#pragma once

#include <string>
#include <string_view>

#include "cardlib/reader_backend.h"

namespace cardlib {

// Appends 80 and zero bytes up to the next multiple of 16 bytes (always 1 to 16 bytes).
void PadTo16(std::string& hex);
// Byte i of the result = block[8 + i] XOR block[i]: 32 digits in, 16 out.
std::string FoldHalves(std::string_view block32);

// Template "80DE" P1 P2 Lc, then the diversification data.
bool PsamKeyInit(ReaderBackEnd& reader, std::string_view keyInitTemplate,
                 std::string_view diversification);
// Block = length byte, data, PadTo16; "80FA0000" Lc block; cipher as long as the block.
bool PsamEncipher(ReaderBackEnd& reader, std::string_view data, std::string& cipher);
// Input = 16 zero bytes, data, PadTo16; "80FA0500" Lc input; the MAC is four bytes.
bool PsamMac(ReaderBackEnd& reader, std::string_view data, std::string& mac);
// "80FA000010" and 16 bytes as they stand, answered exactly 6110, fetched with
// "00C0000010", folded into the 8-byte cryptogram.
bool PsamAuthCipher(ReaderBackEnd& reader, std::string_view block16, std::string& cryptogram);

// The largest record a secured write can carry: the MAC command's Lc is one byte.
inline constexpr std::size_t kMaxSecuredRecordBytes = 206;

}  // namespace cardlib
