// A reader link over the in-process HID bus, with one reader of product 0x5678 plugged
// in at index 0 that answers every request with success.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "fake_hid.h"
#include "readerlink/frame_engine.h"
#include "readerlink/open_reader.h"
#include "readerlink/receiver.h"

namespace readerlink_test {

using Bytes = std::vector<std::uint8_t>;

class LinkTest : public ::testing::Test {
 protected:
  explicit LinkTest(std::chrono::milliseconds answerLimit = std::chrono::seconds(2))
      : engine(hid, answerLimit) {}

  readerlink::ResultCode Open() { return readerlink::OpenStationReader(engine, receiver); }

  // One exchange; `data` gets the answer data on success.
  readerlink::ResultCode Send(std::uint8_t command, const Bytes& payload = {}, Bytes* data = nullptr) {
    std::uint8_t buffer[readerlink::kAnswerDataCapacity];
    std::uint32_t length = 0;
    const readerlink::ResultCode result =
        engine.Exchange(command, payload.data(), payload.size(), buffer, length);
    if (data != nullptr && result == 0) data->assign(buffer, buffer + length);
    return result;
  }

  fakehid::FakeHid hid;
  readerlink::FrameEngine engine;
  readerlink::Receiver receiver;
  int reader = hid.AddDevice(0, 0x1234, 0x5678);
};

// The same with a short answer limit, for the cases that wait it out.
class ShortWaitLinkTest : public LinkTest {
 protected:
  ShortWaitLinkTest() : LinkTest(std::chrono::milliseconds(250)) {}
};

}  // namespace readerlink_test
