// A reader link that answers from a script and records every request it was given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <vector>

#include "readerlink/exchanger.h"
#include "readerlink/result_codes.h"

namespace readercommands_test {

using Bytes = std::vector<std::uint8_t>;

struct Request {
  std::uint8_t command;
  Bytes payload;
};

// Exchange looks at throws first, then result, and uses data only when the result is kOk.
struct Answer {
  readerlink::ResultCode result = readerlink::code::kOk;
  Bytes data;
  bool throws = false;
};

class ScriptedLink final : public readerlink::Exchanger {
 public:
  // Answers in order; once the script is used up every request times out.
  void Then(Bytes data) { script_.push_back({readerlink::code::kOk, std::move(data)}); }
  void ThenFail(readerlink::ResultCode result) { script_.push_back({result, {}}); }
  void ThenThrow() { script_.push_back({readerlink::code::kOk, {}, true}); }

  readerlink::ResultCode Exchange(std::uint8_t command, const std::uint8_t* payload,
                                  std::size_t payloadLength, std::uint8_t* data,
                                  std::uint32_t& dataLength) override {
    // Recorded before the script is looked at, so a request that times out or throws still shows
    // up here. A null payload works with length 0, as the range is then empty.
    requests.push_back({command, Bytes(payload, payload + payloadLength)});
    if (script_.empty()) return readerlink::code::kTimeout;
    // Copied, because pop_front destroys the element that front() refers to.
    const Answer answer = script_.front();
    script_.pop_front();
    if (answer.throws) throw std::runtime_error("scripted failure");
    if (answer.result != readerlink::code::kOk) return answer.result;
    // A longer answer would run past the caller's buffer, which has to hold kAnswerDataCapacity
    // bytes.
    if (answer.data.size() > readerlink::kAnswerDataCapacity) throw std::logic_error("script");
    std::copy(answer.data.begin(), answer.data.end(), data);
    // Reached only on success: after a time-out, a failure or a throw, data and dataLength keep
    // what the caller put there.
    dataLength = static_cast<std::uint32_t>(answer.data.size());
    return readerlink::code::kOk;
  }

  std::vector<Request> requests;

 private:
  std::deque<Answer> script_;
};

// Bytes first, first + 1, ... (mod 256), for recognisable payloads.
inline Bytes Counting(std::size_t count, std::uint8_t first = 0) {
  Bytes out(count);
  // The sum is cut to one byte, so Counting(4, 0xFE) gives FE FF 00 01.
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace readercommands_test
