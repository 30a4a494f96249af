// Opening and closing the reader: the session steps shared by Corvex, Marlex and the
// card-data library's probe.
#pragma once

#include <cstdint>

#include "readerlink/exchanger.h"
#include "readerlink/frame_engine.h"
#include "readerlink/notification_target.h"
#include "readerlink/receiver.h"

namespace readerlink {

constexpr std::uint16_t kReaderVendorId = 0x1234;
// Product ids of the reader family, in the order every open path tries them.
constexpr std::uint16_t kReaderProductIds[] = {0x5678, 0x5689};

// Ends what runs, stores the target and identifiers, searches for the device, starts
// `receiver` and opens its start gate; exchanges on `engine` then wait on its events.
// 0 found and running, 16 no such device, 93 a failure caught inside.
ResultCode OpenReader(FrameEngine& engine, Receiver& receiver, NotificationTarget* target,
                      std::uint16_t vendorId, std::uint16_t productId);

// OpenReader for each product id of the family in turn; the result of the last attempt.
// The libraries pass no notification target; the PC/SC driver follows card presence
// through one.
ResultCode OpenStationReader(FrameEngine& engine, Receiver& receiver,
                             NotificationTarget* target = nullptr);

// Ends the receiver and closes the channel. -1 when no write handle was open, otherwise
// 1 (the write handle was closed). Exchanges stop waiting on `receiver`'s events.
int CloseReader(FrameEngine& engine, Receiver& receiver);

}  // namespace readerlink
