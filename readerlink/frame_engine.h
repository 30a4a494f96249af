// The frame engine: one reader command at a time over the HID report channel. Holds what
// is process-wide in every reader library (the channel, the request report, the answer
// slot, the notification target); the events it waits on are those of the receiver that
// the open step started.
//
// Every exchange holds the reader (see Exchanger::Hold): the engine's own turn, which its
// callers on other threads wait for, and the device's lock, which every other opener of
// the reader, in this process or another, waits for. Each waits at most the answer
// limit. Between the drop of what is queued and the answer, nobody else's request can
// reach the reader, so nobody else's answer can come in.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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
  // After a time-out the next exchange first makes sure
  // that no answer to an earlier request is still on its way (see Resynchronise).
  ResultCode Exchange(std::uint8_t command, const std::uint8_t* payload,
                      std::size_t payloadLength, std::uint8_t* data,
                      std::uint32_t& dataLength) override;
  ResultCode ExchangeHiding(std::uint8_t command, const std::uint8_t* payload,
                            std::size_t payloadLength, std::span<const HiddenBytes> hidden,
                            std::uint8_t* data, std::uint32_t& dataLength) override;

  ResultCode Hold() override;
  void Release() override;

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
  // One request out and its answer in: `answer` holds the report that ended the wait.
  // With `othersDropped`, a report that is no answer to `command` is dropped and the wait
  // goes on; otherwise the first report ends it.
  ResultCode Transact(Receiver& receiver, std::uint8_t command, const std::uint8_t* payload,
                      std::size_t payloadLength, std::span<const HiddenBytes> hidden,
                      bool othersDropped, platform::Report& answer);
  // Gives the engine's turn up (the device's lock is already free).
  void EndTurn();
  // A status request whose own answer is awaited, answers to anything else dropped: once
  // it is answered, every answer still on its way has come in and been dropped.
  ResultCode Resynchronise(Receiver& receiver);

  HidReportChannel channel_;
  std::chrono::milliseconds answerLimit_;
  platform::Report request_{};
  AnswerSlot slot_;
  Receiver* receiver_ = nullptr;
  std::atomic<NotificationTarget*> target_{nullptr};
  bool resynchronise_ = false;  // an answer to an earlier request may still come in
  // The engine's own turn: the thread whose Hold()s are in force, and how many.
  std::mutex turnMutex_;
  std::condition_variable turnFree_;
  std::thread::id holder_;
  unsigned holds_ = 0;
};

}  // namespace readerlink
