// PSAM and contactless CPU card operations of the reader. Answer buffers hold 256 bytes.
// A failure inside an operation itself (an exception, a missing buffer) gives its own
// failure code: 126 for PSAM activation and slot select, 127 for PSAM APDUs, 128 for
// contactless activation, 129 for contactless APDUs.
#pragma once

#include <cstdint>

#include "readerlink/exchanger.h"

namespace readerlink {

// Resets the module in `slot`; its answer to reset, as the reader delivers it, goes to
// `buffer` and its size to `length`. Outputs only on success.
ResultCode PSAM_RATS(Exchanger& link, std::uint32_t slot, std::uint8_t* length,
                     std::uint8_t* buffer);
// Chooses the slot that later PSAM APDUs go to.
ResultCode PSAM_Select(Exchanger& link, std::uint32_t slot);
// APDU to the selected PSAM; `apduLength` contributes its low byte (see SendApduChained).
ResultCode PSAM_SendData(Exchanger& link, std::uint32_t apduLength, const std::uint8_t* apdu,
                         std::uint8_t* answerLength, std::uint8_t* answer);
// The card-data library's PSAM APDU: reshaped first (see SendReshapedApdu).
ResultCode PSAM_SendReshapedData(Exchanger& link, std::uint32_t apduLength,
                                 const std::uint8_t* apdu, std::uint8_t* answerLength,
                                 std::uint8_t* answer);
// One answer piece fetched on its own: its flag, and its bytes without the flag and the
// trailing byte. Outputs only on success.
ResultCode PSAM_ReadOther_Response(Exchanger& link, std::uint8_t* flag, std::uint8_t* length,
                                   std::uint8_t* buffer);

// Activates the card in the field; its answer goes to `buffer`, the size to `length`.
ResultCode RF_SC_RATS(Exchanger& link, std::uint8_t* length, std::uint8_t* buffer);
ResultCode RF_SC_SendData(Exchanger& link, std::uint32_t apduLength, const std::uint8_t* apdu,
                          std::uint8_t* answerLength, std::uint8_t* answer);

}  // namespace readerlink
