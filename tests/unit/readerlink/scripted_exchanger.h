// An Exchanger that records each request and answers from a script, for the command
// operations' tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <vector>

#include "readerlink/exchanger.h"

namespace readerlink_test {

// Lets a test queue replies with Script, run a command operation and then read `requests` to see
// what was sent and in what order. Replies go out first in, first out, one to an exchange, and the
// request is kept even when its reply fails or throws.
class ScriptedExchanger final : public readerlink::Exchanger {
 public:
  struct Request {
    std::uint8_t command;
    std::vector<std::uint8_t> payload;
  };
  struct Reply {
    readerlink::ResultCode result = 0;
    std::vector<std::uint8_t> data;
    bool raise = false;  // throw from inside the exchange
  };

  void Script(Reply reply) { replies_.push_back(std::move(reply)); }

  readerlink::ResultCode Exchange(std::uint8_t command, const std::uint8_t* payload,
                                  std::size_t payloadLength, std::uint8_t* data,
                                  std::uint32_t& dataLength) override {
    requests.push_back({command, std::vector<std::uint8_t>(payload, payload + payloadLength)});
    Reply reply;
    // Once the script is used up the default reply stands: result 0 and no data.
    if (!replies_.empty()) {
      reply = replies_.front();
      replies_.pop_front();
    }
    if (reply.raise) throw std::runtime_error("scripted failure");
    // A failing reply leaves the caller's buffer and length untouched; on success the buffer must
    // have room for every scripted byte.
    if (reply.result == 0) {
      std::copy(reply.data.begin(), reply.data.end(), data);
      dataLength = static_cast<std::uint32_t>(reply.data.size());
    }
    return reply.result;
  }

  std::vector<Request> requests;

 private:
  std::deque<Reply> replies_;
};

}  // namespace readerlink_test
