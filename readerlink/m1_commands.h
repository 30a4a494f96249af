// M1 card operations of the reader: each packs its arguments into one request frame and,
// on success, hands a fixed part of the answer back. The card protocol itself runs inside
// the reader. Shared by every library that drives M1 cards through the HID reader.
//
// Every operation returns the link's result, or the reader's status byte. A failure
// inside the operation itself (an exception, a missing buffer, an account record that
// cannot be laid out whole) gives the operation's own failure code. Outputs are written
// only on result 0. Arguments that go out as one byte contribute only their low byte.
#pragma once

#include <cstdint>

#include "readerlink/exchanger.h"

namespace readerlink {

ResultCode M1_Request(Exchanger& link, std::uint32_t mode, std::uint8_t* answer);
ResultCode M1_Anticoll(Exchanger& link, std::uint32_t mode, std::uint32_t* serial);
// `serial` goes out as its four little-endian bytes.
ResultCode M1_Select(Exchanger& link, std::uint32_t serial, std::uint8_t* answer);
ResultCode M1_SearchCard(Exchanger& link, std::uint32_t mode, std::uint32_t* serial);
ResultCode M1_RestCard(Exchanger& link, std::uint32_t value);

// Key type 0 is key A, 1 key B.
ResultCode M1_LoadKey(Exchanger& link, std::uint32_t keyType, std::uint32_t sector,
                      const std::uint8_t* key6);
ResultCode M1_AuthKey(Exchanger& link, std::uint32_t keyType, std::uint32_t sector);
ResultCode M1_DirectAuthKey(Exchanger& link, std::uint32_t keyType, std::uint32_t sector,
                            const std::uint8_t* key6);

ResultCode M1_ReadCard(Exchanger& link, std::uint32_t block, std::uint8_t* data16);
ResultCode M1_WriteCard(Exchanger& link, std::uint32_t block, const std::uint8_t* data16);

ResultCode M1_initValue(Exchanger& link, std::uint32_t block, std::int32_t value);
ResultCode M1_AddVal(Exchanger& link, std::uint32_t block, std::int32_t value);
ResultCode M1_DecVal(Exchanger& link, std::uint32_t block, std::int32_t value);
ResultCode M1_ReadVal(Exchanger& link, std::uint32_t block, std::int32_t* value);

ResultCode M1_Halt(Exchanger& link);

// Writes sector trailer 4·sector + 3: key A, the four access bytes, key B. `further` is
// one more byte the reader takes between the access bytes and key B.
ResultCode M1_ChangeCB(Exchanger& link, std::uint32_t sector, const std::uint8_t* keyA6,
                       std::uint32_t access0, std::uint32_t access1, std::uint32_t access2,
                       std::uint32_t access3, std::uint32_t further, const std::uint8_t* keyB6);

// The account record: a first byte, `length` bytes, three texts in fields of 18, 12 and 7
// bytes, and `tailLength` (16 bits) further bytes. A record that does not fit one frame
// (length + tailLength above 16) or a text longer than its field is refused with 67
// before anything is sent: the reader never receives a cut record.
ResultCode M1_WriteAccount(Exchanger& link, std::uint32_t first, std::uint32_t length,
                           const std::uint8_t* data, const char* text18, const char* text12,
                           const char* text7, std::uint32_t tailLength,
                           const std::uint8_t* tail);

// Copies every data byte of the answer, at most 56, to `data56`, which holds 56 bytes.
ResultCode M1_ReadSect(Exchanger& link, std::uint32_t sector, std::uint8_t* data56);
ResultCode M1_WriteSect(Exchanger& link, std::uint32_t sector, const std::uint8_t* data48);

}  // namespace readerlink
