// A reader link whose answers come from the fuzz input: each exchange takes one choice
// byte, then either fails with a link or reader code or answers with up to 56 data bytes
// (what one answer frame can carry). Once the input is used up it repeats its last
// answer, like a reader stuck in one state, so a loop that never ends shows up as a
// failed check rather than a time-out.
#pragma once

#include <algorithm>
#include <vector>

#include "fuzz_input.h"
#include "readerlink/exchanger.h"
#include "readerlink/frame.h"

namespace fuzz {

class FuzzExchanger final : public readerlink::Exchanger {
 public:
  explicit FuzzExchanger(Input& input, std::size_t callLimit = 1000)
      : input_(input), callLimit_(callLimit) {}

  readerlink::ResultCode Exchange(std::uint8_t command, const std::uint8_t* payload,
                                  std::size_t payloadLength, std::uint8_t* data,
                                  std::uint32_t& dataLength) override {
    Check(++calls_ <= callLimit_, "an operation keeps exchanging with a reader stuck in one answer");
    Check(payloadLength <= readerlink::kMaxPayload, "a request longer than one report");
    Check(payloadLength == 0 || payload != nullptr, "payload bytes without a payload");
    lastCommand = command;
    if (!input_.Empty()) {
      const std::uint8_t choice = input_.Byte();
      if (choice >= 0xF0) {
        result_ = static_cast<readerlink::ResultCode>(choice == 0xF0 ? 17 : choice & 0x9F);
        answer_.clear();
      } else {
        result_ = 0;
        answer_ = input_.Bytes(choice % (readerlink::kMaxAnswerData + 1));
      }
    }
    if (result_ != 0) return result_;
    std::copy(answer_.begin(), answer_.end(), data);
    dataLength = static_cast<std::uint32_t>(answer_.size());
    return 0;
  }

  std::size_t Calls() const { return calls_; }
  std::uint8_t lastCommand = 0;

 private:
  Input& input_;
  std::size_t callLimit_;
  std::size_t calls_ = 0;
  readerlink::ResultCode result_ = 0;
  std::vector<std::uint8_t> answer_;
};

}  // namespace fuzz
