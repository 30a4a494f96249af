// Opening and closing the reader: the product ids in turn, one receiver whatever the
// number of opens, a close that ends a blocked read, and a reader unplugged and back.
#include <gtest/gtest.h>

#include "fake_hid.h"
#include "link_fixture.h"
#include "readerlink/result_codes.h"

namespace readerlink_test {
namespace {

using platform::HidAccess;
namespace code = readerlink::code;

TEST_F(LinkTest, OpeningTwiceLeavesOneReceiverAndOneSetOfHandles) {
  ASSERT_EQ(Open(), 0);
  ASSERT_TRUE(hid.WaitForReaders(1));
  ASSERT_EQ(Open(), 0);
  // The first receiver has ended and let go of its handle before the second open returned.
  EXPECT_EQ(hid.OpenCount(reader, HidAccess::Read), 2);
  EXPECT_EQ(hid.LiveHandles(reader, HidAccess::Read), 1);
  EXPECT_EQ(hid.LiveHandles(reader, HidAccess::Write), 1);
  ASSERT_TRUE(hid.WaitForReaders(1));
  EXPECT_EQ(Send(0x01), 0);
}

// The receiver rests at least its full pause after every report, however precisely it
// waits: with a device that answers at once, n exchanges take no less than n - 1 pauses.
TEST_F(LinkTest, ExchangesKeepTheReceiversPause) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Send(0x01), 0);
  constexpr int kExchanges = 20;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kExchanges; ++i) ASSERT_EQ(Send(0x01), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            (kExchanges - 1) * readerlink::kReceiverPause);
}

TEST_F(LinkTest, CloseEndsTheBlockedReadAndANewOpenWorks) {
  ASSERT_EQ(Open(), 0);
  ASSERT_TRUE(hid.WaitForReaders(1));  // the receiver sits in a read that no report ends
  EXPECT_EQ(readerlink::CloseReader(engine, receiver), 1);
  EXPECT_FALSE(receiver.Running());
  EXPECT_EQ(hid.ReadsInProgress(), 0);
  EXPECT_EQ(hid.LiveHandles(reader, HidAccess::Read), 0);
  EXPECT_EQ(hid.LiveHandles(reader, HidAccess::Write), 0);
  EXPECT_EQ(Send(0x01), code::kNotOpen);
  EXPECT_EQ(readerlink::CloseReader(engine, receiver), -1);  // nothing left to close

  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Send(0x01), 0);
}

TEST(OpenStationReader, TriesTheSecondProductIdAfterTheFirst) {
  fakehid::FakeHid hid;
  const int reader = hid.AddDevice(5, 0x1234, 0x5689);
  readerlink::FrameEngine engine(hid);
  readerlink::Receiver receiver;
  EXPECT_EQ(readerlink::OpenReader(engine, receiver, nullptr, 0x1234, 0x5678), code::kNoDevice);
  EXPECT_FALSE(receiver.Running());
  EXPECT_EQ(readerlink::OpenStationReader(engine, receiver), 0);
  EXPECT_TRUE(receiver.Running());
  EXPECT_EQ(hid.LiveHandles(reader, HidAccess::Read), 1);
}

TEST(OpenStationReader, PrefersTheFirstProductIdWhereverItSits) {
  fakehid::FakeHid hid;
  const int second = hid.AddDevice(0, 0x1234, 0x5689);
  const int first = hid.AddDevice(1, 0x1234, 0x5678);
  readerlink::FrameEngine engine(hid);
  readerlink::Receiver receiver;
  ASSERT_EQ(readerlink::OpenStationReader(engine, receiver), 0);
  EXPECT_EQ(hid.LiveHandles(first, HidAccess::Read), 1);
  EXPECT_EQ(hid.LiveHandles(first, HidAccess::Write), 1);
  EXPECT_EQ(hid.LiveHandles(second, HidAccess::Read), 0);
  EXPECT_EQ(hid.LiveHandles(second, HidAccess::Write), 0);
  std::uint32_t length = 0;
  std::uint8_t data[readerlink::kAnswerDataCapacity];
  ASSERT_EQ(engine.Exchange(0x01, nullptr, 0, data, length), 0);
  EXPECT_EQ(hid.WriteCount(first), 1u);
  EXPECT_EQ(hid.WriteCount(second), 0u);
}

TEST(OpenStationReader, NoReaderGives16AndLeavesAllClosed) {
  fakehid::FakeHid hid;
  hid.AddDevice(0, 0x1234, 0x9999);
  readerlink::FrameEngine engine(hid);
  readerlink::Receiver receiver;
  EXPECT_EQ(readerlink::OpenStationReader(engine, receiver), code::kNoDevice);
  EXPECT_FALSE(receiver.Running());
  EXPECT_FALSE(engine.Channel().IsOpen());
}

TEST_F(LinkTest, AReaderPluggedBackIsFoundByTheFailingRequest) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Send(0x02, {0x32, 0}), 0);
  hid.Unplug(reader);
  hid.Replug(reader, 3);
  EXPECT_EQ(Send(0x02, {0x32, 0}), code::kWriteFailed);
  // Same receiver, new handles, no new open: the next request goes through.
  EXPECT_EQ(Send(0x02, {0x32, 0}), 0);
  EXPECT_EQ(hid.OpenCount(reader, HidAccess::Read), 2);
  EXPECT_EQ(hid.LiveHandles(reader, HidAccess::Read), 1);
  EXPECT_TRUE(receiver.Running());
}

TEST_F(LinkTest, AReaderThatStaysAwayLeavesRequestsRefused) {
  ASSERT_EQ(Open(), 0);
  hid.Unplug(reader);
  EXPECT_EQ(Send(0x02, {0x32, 0}), code::kWriteFailed);
  EXPECT_EQ(Send(0x02, {0x32, 0}), code::kNotOpen);
  hid.Replug(reader, 0);
  EXPECT_EQ(Send(0x02, {0x32, 0}), code::kNotOpen);  // until the reader is opened again
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Send(0x02, {0x32, 0}), 0);
}

TEST_F(LinkTest, AWriteFailingOtherwiseKeepsTheHandles) {
  ASSERT_EQ(Open(), 0);
  hid.FailNextWrite(reader, 31);
  EXPECT_EQ(Send(0x01), code::kWriteFailed);
  EXPECT_EQ(Send(0x01), 0);
  EXPECT_EQ(hid.OpenCount(reader, HidAccess::Read), 1);
  EXPECT_EQ(hid.OpenCount(reader, HidAccess::Write), 1);
}

}  // namespace
}  // namespace readerlink_test
