// The frame engine: one reader command at a time over the HID report channel. Holds what
// is process-wide in every reader library (the channel, the request report, the answer
// slot, the notification target); the events it waits on are those of the receiver that
// the open step started.
#pragma once

#include <atomic>
#include <chrono>

#include "platform/hid.h"
#include "readerlink/answer_slot.h"
#include "readerlink/exchanger.h"
#include "readerlink/hid_report_channel.h"
#include "readerlink/notification_target.h"

namespace readerlink {

class Receiver;

// How long an exchange waits for the answer to one frame.
constexpr std::chrono::milliseconds kAnswerLimit{3000};

class FrameEngine final : public Exchanger {
 public:
  // `answerLimit` is the wait per frame; only tests pass anything but kAnswerLimit.
  explicit FrameEngine(platform::HidPlatform& hid,
                       std::chrono::milliseconds answerLimit = kAnswerLimit)
      : channel_(hid), answerLimit_(answerLimit) {}

  // 92 without a write handle (or receiver); 48 for a payload that does not fit one
  // report or a failure caught inside; 94, 17, then the answer checks of frame.h.
  ResultCode Exchange(std::uint8_t command, const std::uint8_t* payload,
                      std::size_t payloadLength, std::uint8_t* data,
                      std::uint32_t& dataLength) override;

  HidReportChannel& Channel() { return channel_; }
  AnswerSlot& Slot() { return slot_; }
  std::chrono::milliseconds AnswerLimit() const { return answerLimit_; }

  // The receiver whose answer-ready event exchanges wait on (set by the open step).
  void UseReceiver(Receiver* receiver) { receiver_ = receiver; }
  Receiver* CurrentReceiver() const { return receiver_; }

  // Read by the receiver thread; null when nobody is to be told of cards.
  void SetNotificationTarget(NotificationTarget* target) { target_.store(target); }
  NotificationTarget* Target() const { return target_.load(); }

 private:
  HidReportChannel channel_;
  std::chrono::milliseconds answerLimit_;
  platform::Report request_{};
  AnswerSlot slot_;
  Receiver* receiver_ = nullptr;
  std::atomic<NotificationTarget*> target_{nullptr};
};

}  // namespace readerlink
