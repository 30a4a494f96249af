#include "readerlink/frame_engine.h"

#include <algorithm>
#include <vector>

#include "readerlink/device_commands.h"
#include "readerlink/frame.h"
#include "readerlink/receiver.h"
#include "readerlink/result_codes.h"

namespace readerlink {
namespace {

// Reports whose frame is broken or answers another command: not the answer awaited.
bool IsOtherReport(ResultCode check) {
  return check == code::kBadHeader || check == code::kBadLengthCheck ||
         check == code::kBadChecksum || check == code::kBadEcho;
}

}  // namespace

ResultCode FrameEngine::Exchange(std::uint8_t command, const std::uint8_t* payload,
                                 std::size_t payloadLength, std::uint8_t* data,
                                 std::uint32_t& dataLength) {
  return ExchangeHiding(command, payload, payloadLength, {}, data, dataLength);
}

ResultCode FrameEngine::ExchangeHiding(std::uint8_t command, const std::uint8_t* payload,
                                       std::size_t payloadLength,
                                       std::span<const HiddenBytes> hidden, std::uint8_t* data,
                                       std::uint32_t& dataLength) {
  try {
    Receiver* receiver = receiver_;
    if (!channel_.HasWriteHandle() || receiver == nullptr) return code::kNotOpen;
    // A frame longer than one report would reach the reader without its tail and
    // checksum: it is refused before anything is written.
    if (payloadLength > kMaxPayload || (payloadLength > 0 && payload == nullptr) ||
        data == nullptr) {
      return code::kExchangeFailure;
    }
    const ReaderHold hold(*this);
    if (hold.Result() != code::kOk) return hold.Result();
    if (resynchronise_) {
      const ResultCode synced = Resynchronise(*receiver);
      if (synced != code::kOk) return synced;
    }
    platform::Report answer{};
    const ResultCode result =
        Transact(*receiver, command, payload, payloadLength, hidden, false, answer);
    // The answer to this request may still be on its way.
    if (result == code::kTimeout) resynchronise_ = true;
    if (result != code::kOk) return result;
    const std::size_t length = AnswerDataLength(answer);
    std::copy_n(answer.begin() + kAnswerDataOffset, length, data);
    dataLength = static_cast<std::uint32_t>(length);
    return code::kOk;
  } catch (...) {
    return code::kExchangeFailure;
  }
}

ResultCode FrameEngine::Hold() {
  bool turnTaken = false;
  try {
    const auto deadline = std::chrono::steady_clock::now() + answerLimit_;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock turn(turnMutex_);
    if (holds_ > 0 && holder_ == self) {
      ++holds_;
      return code::kOk;
    }
    if (!turnFree_.wait_until(turn, deadline, [this] { return holds_ == 0; })) {
      return code::kTimeout;
    }
    // The device's lock is waited for outside the engine's mutex, with the turn marked
    // as this thread's.
    holder_ = self;
    holds_ = 1;
    turnTaken = true;
    turn.unlock();
    platform::LockOutcome outcome = platform::LockOutcome::Failed;
    if (channel_.HasWriteHandle()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      outcome = channel_.LockDevice(std::max(left, std::chrono::milliseconds(0)));
    }
    // A holder that died in its turn may have a request still being answered: the
    // exchange first waits for every such answer to come in and be dropped.
    if (outcome == platform::LockOutcome::Inherited) {
      resynchronise_ = true;
      outcome = platform::LockOutcome::Taken;
    }
    if (outcome == platform::LockOutcome::Taken) return code::kOk;
    EndTurn();
    if (!channel_.HasWriteHandle()) return code::kNotOpen;
    if (outcome == platform::LockOutcome::Busy) return code::kTimeout;
    platform::DebugLine("hid: the reader's lock cannot be taken");
    return code::kExchangeFailure;
  } catch (...) {
    try {
      if (turnTaken) EndTurn();
    } catch (...) {
    }
    return code::kExchangeFailure;
  }
}

void FrameEngine::Release() {
  {
    std::lock_guard turn(turnMutex_);
    if (holds_ > 1) {
      --holds_;
      return;
    }
  }
  channel_.UnlockDevice();
  EndTurn();
}

void FrameEngine::EndTurn() {
  {
    std::lock_guard turn(turnMutex_);
    holds_ = 0;
    holder_ = std::thread::id();
  }
  turnFree_.notify_all();
}

ResultCode FrameEngine::Transact(Receiver& receiver, std::uint8_t command,
                                 const std::uint8_t* payload, std::size_t payloadLength,
                                 std::span<const HiddenBytes> hidden, bool othersDropped,
                                 platform::Report& answer) {
  platform::ManualResetEvent& ready = receiver.AnswerReady();
  // Nothing that came in before this request, or was being read, can answer it.
  slot_.StartRequest(channel_, ready);
  BuildRequestFrame(request_, command, payload, payloadLength);
  // The trace masks the hidden payload bytes and the checksum, which would give their sum.
  std::vector<HiddenBytes> masked;
  for (const HiddenBytes& range : hidden) {
    masked.push_back({kRequestPayloadOffset + range.offset, range.length});
  }
  if (!masked.empty()) masked.push_back({kRequestPayloadOffset + payloadLength, 1});
  if (!channel_.WriteReport(request_, masked)) return code::kWriteFailed;

  const auto deadline = std::chrono::steady_clock::now() + answerLimit_;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ready.Wait(left)) return code::kTimeout;
    answer = othersDropped ? slot_.TakeAndReset(ready) : slot_.Copy();
    const ResultCode check = CheckAnswerFrame(answer, command);
    if (!othersDropped || !IsOtherReport(check)) return check;
  }
}

ResultCode FrameEngine::Resynchronise(Receiver& receiver) {
  platform::Report answer{};
  const ResultCode result =
      Transact(receiver, command::kReadStatus, nullptr, 0, {}, true, answer);
  // Any answer of the reader's own to the status request will do, a status byte too.
  if (result == code::kTimeout || result == code::kWriteFailed) return result;
  resynchronise_ = false;
  return code::kOk;
}

}  // namespace readerlink
