// Result codes of the reader link. Any value not named here is the reader's own status
// byte, passed through unchanged.
#pragma once

#include <cstdint>

namespace readerlink::code {

constexpr std::uint8_t kOk = 0;
constexpr std::uint8_t kNoDevice = 16;        // no HID device with the identifiers
constexpr std::uint8_t kTimeout = 17;         // no answer within 3000 ms
constexpr std::uint8_t kBadEcho = 22;         // answer to another command
constexpr std::uint8_t kBadChecksum = 23;
constexpr std::uint8_t kBadLengthCheck = 24;  // length check is not the complement
constexpr std::uint8_t kExchangeFailure = 48; // failure inside the exchange, caught
constexpr std::uint8_t kNotOpen = 92;         // write handle absent
constexpr std::uint8_t kOpenFailure = 93;     // failure inside the open step, caught
constexpr std::uint8_t kWriteFailed = 94;
constexpr std::uint8_t kBadHeader = 95;

// Failure codes of the command operations (a failure inside the operation itself).
constexpr std::uint8_t kReadStatusFailure = 49;   // ReadStatus, getFirmwareVersion
constexpr std::uint8_t kBeepLedFailure = 50;      // Beeps, LED_Control
constexpr std::uint8_t kM1RequestFailure = 51;
constexpr std::uint8_t kM1AnticollFailure = 52;
constexpr std::uint8_t kM1SelectFailure = 53;
constexpr std::uint8_t kM1SearchCardFailure = 54;
constexpr std::uint8_t kM1RestCardFailure = 55;
constexpr std::uint8_t kM1LoadKeyFailure = 56;
constexpr std::uint8_t kM1AuthKeyFailure = 57;
constexpr std::uint8_t kM1DirectAuthKeyFailure = 58;
constexpr std::uint8_t kM1ReadCardFailure = 59;
constexpr std::uint8_t kM1WriteCardFailure = 60;
constexpr std::uint8_t kM1InitValueFailure = 61;
constexpr std::uint8_t kM1AddValFailure = 62;
constexpr std::uint8_t kM1DecValFailure = 63;
constexpr std::uint8_t kM1ReadValFailure = 64;
constexpr std::uint8_t kM1HaltFailure = 65;
constexpr std::uint8_t kM1ChangeCbFailure = 66;
constexpr std::uint8_t kM1WriteAccountFailure = 67;
constexpr std::uint8_t kM1ReadSectFailure = 124;
constexpr std::uint8_t kM1WriteSectFailure = 125;  // also TY_UpdateFW
constexpr std::uint8_t kUpdateFwFailure = 125;
constexpr std::uint8_t kPsamFailure = 126;         // PSAM_RATS, PSAM_Select, power-off
constexpr std::uint8_t kPsamSendFailure = 127;     // PSAM_SendData, PSAM_ReadOther_Response
constexpr std::uint8_t kRfRatsFailure = 128;
constexpr std::uint8_t kRfSendFailure = 129;

}  // namespace readerlink::code
