/*
 * Opens and closes a reader session by keeping the engine's channel, its current receiver and the
 * receiver's thread in step. Opening first ends any earlier session, then finds the device and
 * only afterwards starts the thread that reads from it. Closing stops the thread before the
 * channel goes.
 */
#include "readerlink/open_reader.h"

#include "readerlink/result_codes.h"

namespace readerlink {

ResultCode OpenReader(FrameEngine& engine, Receiver& receiver, NotificationTarget* target,
                      std::uint16_t vendorId, std::uint16_t productId) {
  try {
    HidReportChannel& channel = engine.Channel();
    Receiver* previous = engine.CurrentReceiver();
    // Another session's thread reads through this same channel, so it must end before the channel
    // is reused.
    if (previous != nullptr && previous != &receiver) previous->Stop();
    if (receiver.Running() || channel.IsOpen()) {
      receiver.Stop();
      channel.CloseChannel();
    }
    engine.SetNotificationTarget(target);
    channel.SetIdentifiers(vendorId, productId);
    engine.UseReceiver(&receiver);
    if (!channel.Discover()) return code::kNoDevice;
    receiver.Start(engine);
    // The thread waits at this gate and makes no read until it opens.
    receiver.OpenStartGate();
    return code::kOk;
  } catch (...) {
    // The device may be open with no receiver (its thread could not be started): requests
    // would then wait out every answer limit. Leave it closed instead.
    try {
      receiver.Stop();
      engine.Channel().CloseChannel();
    } catch (...) {
    }
    return code::kOpenFailure;
  }
}

ResultCode OpenStationReader(FrameEngine& engine, Receiver& receiver,
                             NotificationTarget* target) {
  ResultCode result = code::kNoDevice;
  for (std::uint16_t productId : kReaderProductIds) {
    result = OpenReader(engine, receiver, target, kReaderVendorId, productId);
    // Any failure, not just a missing device, moves on to the next id.
    if (result == code::kOk) break;
  }
  return result;
}

int CloseReader(FrameEngine& engine, Receiver& receiver) {
  receiver.Stop();
  const bool hadWriteHandle = engine.Channel().CloseChannel();
  // Another session may have registered its own receiver since; that one is left in place.
  if (engine.CurrentReceiver() == &receiver) engine.UseReceiver(nullptr);
  return hadWriteHandle ? 1 : -1;
}

}  // namespace readerlink
