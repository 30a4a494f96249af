// One request/answer cycle with the reader over slot 0 of the CH375 channel: open, set
// the time-outs, exchange one frame each way, check the answer, close, pause.
//
// Request frame: command code, parameters, then one FrameCrc byte over the parameters
// (a request without parameters is the command byte alone). Answer frame: the command
// code again, the status, data, and where data is expected a FrameCrc byte over status
// and data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "sorncard/ch375/device_channel.h"
#include "sorncard/plx/plx_status.h"

namespace sorncard::plx {

constexpr std::uint32_t kChannelTimeoutMs = 1000;  // write and read time-out per exchange
constexpr std::uint32_t kCyclePauseMs = 2;         // TickDelay after every cycle
// The bound on the operations that retry a failed transfer: no more than this many
// rounds, and no new round once this much time has passed since the first began. Each
// round is itself bounded by the channel's time-outs.
constexpr unsigned kRetryRounds = 5;
constexpr std::uint32_t kRetryTimeMs = 3000;

// What a cycle runs on: the slot table, the pause between cycles and the tick counter.
// The library passes TickDelay and TickCount; tests count and steer them.
struct PlxLink {
  ch375::DeviceSlotTable& table;
  std::function<void(std::uint32_t)> pause;
  std::function<std::uint32_t()> ticks;
};

// The library's link: the process-wide slot table, TickDelay and TickCount.
PlxLink& ProcessLink();

// A request frame under construction: the command code, then parameter bytes, then
// Finish() adds the check byte when there are parameters.
class RequestFrame {
 public:
  explicit RequestFrame(std::uint8_t command) { bytes_[0] = command; }
  RequestFrame& Add(std::uint8_t byte);
  RequestFrame& Add(const std::uint8_t* bytes, std::size_t count);
  // Parameter bytes from here on stay out of the debug output (keys, card data).
  RequestFrame& Secret();
  RequestFrame& Finish();

  std::uint8_t Command() const { return bytes_[0]; }
  const std::uint8_t* Data() const { return bytes_.data(); }
  std::uint32_t Length() const { return length_; }
  std::uint32_t Shown() const { return shown_; }

 private:
  std::array<std::uint8_t, ch375::kDataMax> bytes_{};
  std::uint32_t length_ = 1;
  std::uint32_t shown_ = ch375::kDataMax;
};

// What an operation does when a transfer fails (time-outs not set, exchange failed, or
// an answer shorter than two bytes).
enum class OnTransferFailure {
  kRetry,       // pause, reset the device and start again, within the retry bound; 24 then
  kFail,        // close, pause, 24
  kFailAtOnce,  // close and 24 without the pause (a short answer still pauses)
  kReadFail,    // piccread: time-outs failed 3, otherwise 24; close and pause either way
};

// Checks an answer of `length` bytes (at least 2) and gives the operation's result;
// writes outputs only when the answer passes.
using AnswerCheck = std::function<PlxResult(const std::uint8_t* answer, std::uint32_t length)>;

PlxResult CommandCycle(PlxLink& link, const RequestFrame& request, OnTransferFailure onFailure,
                       const AnswerCheck& check);

}  // namespace sorncard::plx
