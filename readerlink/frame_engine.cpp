#include "readerlink/frame_engine.h"

#include <algorithm>

#include "readerlink/frame.h"
#include "readerlink/receiver.h"
#include "readerlink/result_codes.h"

namespace readerlink {

ResultCode FrameEngine::Exchange(std::uint8_t command, const std::uint8_t* payload,
                                 std::size_t payloadLength, std::uint8_t* data,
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
    // An answer that came in after an earlier time-out must not end this wait.
    receiver->AnswerReady().Reset();
    BuildRequestFrame(request_, command, payload, payloadLength);
    if (!channel_.WriteReport(request_)) return code::kWriteFailed;
    if (!receiver->AnswerReady().Wait(answerLimit_)) return code::kTimeout;

    const platform::Report answer = slot_.Copy();
    const ResultCode result = CheckAnswerFrame(answer, command);
    if (result != code::kOk) return result;
    const std::size_t length = AnswerDataLength(answer);
    std::copy_n(answer.begin() + kAnswerDataOffset, length, data);
    dataLength = static_cast<std::uint32_t>(length);
    return code::kOk;
  } catch (...) {
    return code::kExchangeFailure;
  }
}

}  // namespace readerlink
