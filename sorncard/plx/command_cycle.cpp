/*
 * Builds request frames and runs them against the reader, turning each outcome into one status. A
 * frame takes its parameters through Add, is completed by Finish, and goes to CommandCycle, which
 * exchanges it and lets the caller's check judge the answer. The caller's failure rule covers
 * transfer failures alone: an answer that the check refuses is final and is not sent again.
 */
#include "sorncard/plx/command_cycle.h"

#include <algorithm>
#include <cstring>

#include "platform/debug.h"
#include "sorncard/ch375/tick_delay.h"
#include "sorncard/plx/frame_crc.h"

namespace sorncard::plx {
namespace {

using namespace ch375;

constexpr std::uint32_t kSlot = 0;  // the reader operations always use slot 0

enum class Failure { kNone, kTimeouts, kExchange, kShortAnswer };

void LogRequest(const RequestFrame& request) {
  if (!platform::TrafficLogging()) return;
  // The limit starts at kDataMax, so a frame that never called Secret is logged whole.
  const bool cut = request.Shown() < request.Length();
  platform::DebugHex(cut ? "ch375 out (rest not shown)" : "ch375 out", request.Data(),
                     std::min(request.Shown(), request.Length()));
}

}  // namespace

PlxLink& ProcessLink() {
  static PlxLink link{ProcessSlotTable(), [](std::uint32_t ms) { TickDelay(ms); }, TickCount};
  return link;
}

RequestFrame& RequestFrame::Add(std::uint8_t byte) { return Add(&byte, 1); }

RequestFrame& RequestFrame::Add(const std::uint8_t* bytes, std::size_t count) {
  // Every frame of the command set fits; a longer one is cut rather than overrun.
  const std::size_t room = bytes_.size() - length_;
  const std::size_t taken = std::min(count, room);
  // Skipping a zero count allows a null `bytes` when there is nothing to add.
  if (taken > 0) std::memcpy(bytes_.data() + length_, bytes, taken);
  length_ += static_cast<std::uint32_t>(taken);
  return *this;
}

RequestFrame& RequestFrame::Secret() {
  // The minimum keeps the earliest mark, so a second call cannot reveal more. After the command
  // and five parameters the mark is 6, and the check byte falls behind it too.
  shown_ = std::min(shown_, length_);
  return *this;
}

RequestFrame& RequestFrame::Finish() {
  // Call it once, after the last Add: a second call would append another check byte computed over
  // the first.
  if (length_ > 1 && length_ < bytes_.size()) {
    const std::uint8_t check = FrameCrc(bytes_.data() + 1, length_ - 1);
    bytes_[length_++] = check;
  }
  return *this;
}

PlxResult CommandCycle(PlxLink& link, const RequestFrame& request, OnTransferFailure onFailure,
                       const AnswerCheck& check) {
  // Tells the catch block whether the slot still has to be closed when a check or a link function
  // throws.
  bool open = false;
  auto close = [&] {
    DeviceChannelClose(link.table, kSlot);
    open = false;
  };
  try {
    const std::uint32_t start = link.ticks();
    for (unsigned round = 1;; ++round) {
      // Reopening closes the slot's old handle first (see DeviceChannelOpen).
      if (DeviceChannelOpen(link.table, static_cast<std::int32_t>(kSlot)) == kInvalidCh375Handle) {
        // A failed open ends the cycle under every failure rule, in a retry round as well.
        link.pause(kCyclePauseMs);
        return status::kNoDevice;
      }
      open = true;
      std::array<std::uint8_t, kDataMax> answer{};
      // Goes in as the request's length and comes back as the answer's, so each round has to set
      // it afresh.
      std::uint32_t length = request.Length();
      Failure failure = Failure::kNone;
      if (!DeviceChannelSetTimeouts(link.table, kSlot, kChannelTimeoutMs, kChannelTimeoutMs)) {
        failure = Failure::kTimeouts;
      } else {
        LogRequest(request);
        if (!DeviceChannelExchange(link.table, kSlot, request.Data(), answer.data(), &length)) {
          failure = Failure::kExchange;
        } else {
          platform::DebugHex("ch375 in ", answer.data(), length);
          if (length < 2) failure = Failure::kShortAnswer;
        }
      }

      if (failure == Failure::kNone) {
        const PlxResult result = check(answer.data(), length);
        close();
        link.pause(kCyclePauseMs);
        return result;
      }
      switch (onFailure) {
        case OnTransferFailure::kRetry:
          // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFF00 to 0x100
          // gives 512. A round failing at 2999 ms may still be followed by another, unless it was
          // the fifth.
          if (round >= kRetryRounds || link.ticks() - start >= kRetryTimeMs) {
            close();
            link.pause(kCyclePauseMs);
            return status::kTransferFailed;
          }
          link.pause(kCyclePauseMs);
          DeviceChannelReset(link.table, kSlot);
          break;  // next round, without closing: the open closes the old handle
        case OnTransferFailure::kFail:
          close();
          link.pause(kCyclePauseMs);
          return status::kTransferFailed;
        case OnTransferFailure::kFailAtOnce:
          close();
          if (failure == Failure::kShortAnswer) link.pause(kCyclePauseMs);
          return status::kTransferFailed;
        case OnTransferFailure::kReadFail:
          close();
          link.pause(kCyclePauseMs);
          return failure == Failure::kTimeouts ? status::kTimeoutsFailed
                                               : status::kTransferFailed;
      }
    }
  } catch (...) {
    // An exception stops here and becomes a status, so callers see results only.
    if (open) DeviceChannelClose(link.table, kSlot);
    return status::kBadAnswer;
  }
}

}  // namespace sorncard::plx
