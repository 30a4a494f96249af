// The library's result codes: every export returns one of these, or a card-data library
// result passed on as its low 8 bits.
#pragma once

namespace cardlib::code {

inline constexpr int kOk = 0;
inline constexpr int kNoCard = 2;              // no user card or M1 card answered
inline constexpr int kExchangeFailed = 4;      // the reader exchange failed; iSelectFile failed
inline constexpr int kDeviceControlFailed = 5; // beeper or LED; empty PSAM answer
inline constexpr int kInvalidArgument = 6;
inline constexpr int kBufferTooSmall = 8;
inline constexpr int kOpenFailed = 10;
inline constexpr int kInvalidLayout = 101;     // mode, file or record layout
inline constexpr int kSelectRefused = 102;
inline constexpr int kReadRefused = 103;       // user-card read or challenge refused
inline constexpr int kNoWriteKey = 104;        // challenge refused in authentication too
inline constexpr int kPsamFailed = 105;
inline constexpr int kAuthRefused = 106;
inline constexpr int kBinaryPieceFailed = 107;
inline constexpr int kSecureWriteFailed = 108;
inline constexpr int kSignFailed = 110;
inline constexpr int kNoCardDataLibrary = 114;
inline constexpr int kBadKeyType = 1024;

}  // namespace cardlib::code
