// The HID report channel: finding the reader among the HID interfaces, its two handles,
// and finding it again after the device was lost.
#include <gtest/gtest.h>

#include <future>

#include "fake_hid.h"
#include "link_fixture.h"
#include "readerlink/hid_report_channel.h"

namespace readerlink_test {
namespace {

using platform::HidAccess;
using readerlink::HidReportChannel;

// A channel looking for product 0x5678 of vendor 0x1234 on an in-process bus that a test
// fills before it calls Discover().
class HidReportChannelTest : public ::testing::Test {
 protected:
  HidReportChannelTest() { channel.SetIdentifiers(0x1234, 0x5678); }

  // Declared before the channel that refers to it: members are destroyed in reverse order, and a
  // handle's destructor still locks the bus and takes itself off its list.
  fakehid::FakeHid hid;
  HidReportChannel channel{hid};
};

TEST_F(HidReportChannelTest, SearchesAllIndexesPastGapsAndSkipsOtherProducts) {
  const int other = hid.AddDevice(2, 0x1234, 0x9999);
  // Indexes 0, 1 and 3 to 126 are empty, so a search that stopped at the first missing index would
  // never get here.
  const int wanted = hid.AddDevice(127, 0x1234, 0x5678);

  ASSERT_TRUE(channel.Discover());
  EXPECT_TRUE(channel.IsOpen());
  EXPECT_TRUE(channel.HasWriteHandle());
  // The other product was opened to read its identifiers, then closed.
  EXPECT_EQ(hid.OpenCount(other, HidAccess::Read), 1);
  EXPECT_EQ(hid.LiveHandles(other, HidAccess::Read), 0);
  EXPECT_EQ(hid.OpenCount(other, HidAccess::Write), 0);
  EXPECT_EQ(hid.LiveHandles(wanted, HidAccess::Read), 1);
  EXPECT_EQ(hid.LiveHandles(wanted, HidAccess::Write), 1);
}

TEST_F(HidReportChannelTest, TriesEveryOneOf128IndexesWhenNothingMatches) {
  // One past the last index searched. Its identifiers do match, so a search that went too far
  // would open it.
  const int beyond = hid.AddDevice(128, 0x1234, 0x5678);

  EXPECT_FALSE(channel.Discover());
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_FALSE(channel.HasWriteHandle());
  // The set drops repeats, so 128 entries with 0 as the lowest and 127 as the highest mean that no
  // index in between was left out.
  const std::set<unsigned> queried = hid.QueriedIndexes();
  ASSERT_EQ(queried.size(), 128u);
  EXPECT_EQ(*queried.begin(), 0u);
  EXPECT_EQ(*queried.rbegin(), 127u);
  EXPECT_EQ(hid.OpenCount(beyond, HidAccess::Read), 0);
}

TEST_F(HidReportChannelTest, RediscoveryClosesTheOldHandlesFirst) {
  const int reader = hid.AddDevice(0, 0x1234, 0x5678);
  ASSERT_TRUE(channel.Discover());
  ASSERT_TRUE(channel.Discover());
  // OpenCount adds up over the test while LiveHandles counts the handles that exist now: two opens
  // with one live handle show that the first was released.
  EXPECT_EQ(hid.OpenCount(reader, HidAccess::Read), 2);
  EXPECT_EQ(hid.LiveHandles(reader, HidAccess::Read), 1);
  EXPECT_EQ(hid.LiveHandles(reader, HidAccess::Write), 1);

  EXPECT_TRUE(channel.CloseChannel());
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(hid.LiveHandles(reader, HidAccess::Read), 0);
  EXPECT_EQ(hid.LiveHandles(reader, HidAccess::Write), 0);
  EXPECT_FALSE(channel.CloseChannel());  // closed already: nothing to do
}

TEST_F(HidReportChannelTest, AMatchWithoutWriteHandleStillCountsAsFound) {
  const int reader = hid.AddDevice(0, 0x1234, 0x5678);
  hid.RefuseWriteOpen(reader);
  EXPECT_TRUE(channel.Discover());
  EXPECT_TRUE(channel.IsOpen());
  EXPECT_FALSE(channel.HasWriteHandle());
  EXPECT_FALSE(channel.WriteReport(platform::Report{}));
}

TEST_F(HidReportChannelTest, ClosingEndsAWriteThatTheDeviceDoesNotTake) {
  const int reader = hid.AddDevice(0, 0x1234, 0x5678);
  hid.StallWrites(reader);
  ASSERT_TRUE(channel.Discover());
  // The future of std::async waits for its task when it is destroyed, so the write has to end
  // before the test can return.
  auto write = std::async(std::launch::async, [&] { return channel.WriteReport(platform::Report{}); });
  // Still running after 100 ms: this rules out a write that failed at once, which would make the
  // checks after the close pass for nothing.
  ASSERT_EQ(write.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  channel.CloseChannel();
  const bool ended = write.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  if (!ended) hid.Unplug(reader);  // lets it end, so the test does not hang
  EXPECT_TRUE(ended) << "the write goes on after the channel closed";
  // The cancelled write reports failure, with kErrorOperationAborted inside the fake.
  EXPECT_FALSE(write.get());
}

TEST(HidReportChannel, WriteFailureSearchesAgainOnlyForALostDevice) {
  struct Case {
    std::uint32_t error;
    // The first Discover() is counted too: 2 means one new search after the failure, 1 means that
    // the old handles were kept.
    int readOpensAfter;
  };
  for (const Case c : {Case{platform::kErrorDeviceNotConnected, 2}, Case{platform::kErrorInvalidHandle, 2},
                       Case{31, 1}, Case{5, 1}}) {
    SCOPED_TRACE(c.error);
    // A new bus for each case, because the open counts never go back down.
    fakehid::FakeHid hid;
    const int reader = hid.AddDevice(0, 0x1234, 0x5678);
    HidReportChannel channel(hid);
    channel.SetIdentifiers(0x1234, 0x5678);
    ASSERT_TRUE(channel.Discover());
    // The error is used up by one write, so the second write below can succeed.
    hid.FailNextWrite(reader, c.error);
    EXPECT_FALSE(channel.WriteReport(platform::Report{}));
    EXPECT_EQ(hid.OpenCount(reader, HidAccess::Read), c.readOpensAfter);
    EXPECT_EQ(hid.OpenCount(reader, HidAccess::Write), c.readOpensAfter);
    EXPECT_EQ(hid.LiveHandles(reader, HidAccess::Read), 1);
    // Works on the reopened handles as well as on the kept ones. The report that failed was not
    // sent again by the channel: its caller was told false.
    EXPECT_TRUE(channel.WriteReport(platform::Report{}));
  }
}

TEST_F(HidReportChannelTest, ReadTakesTheHandleAfreshAndFailsWithoutOne) {
  const int reader = hid.AddDevice(0, 0x1234, 0x5678);
  platform::Report report{};
  EXPECT_FALSE(channel.ReadReport(report));

  ASSERT_TRUE(channel.Discover());
  // Also ends the life of the open handles for good: plugging the device in again does not revive
  // them.
  hid.Unplug(reader);
  EXPECT_FALSE(channel.ReadReport(report));  // the device is gone: fails at once
  hid.Replug(reader, 4);
  // The old write handle fails with kErrorDeviceNotConnected, and that starts the search. The
  // write itself still counts as failed, although the channel has live handles afterwards.
  EXPECT_FALSE(channel.WriteReport(platform::Report{}));  // finds it again at index 4
  // Has to come after the search: a report goes only to read handles that are live at that moment.
  // It waits in the new handle's queue, so the read below need not block.
  hid.Deliver(reader, fakehid::Answer(0x01, 0));
  ASSERT_TRUE(channel.ReadReport(report));
  // Byte 6 of an answer is the command it echoes.
  EXPECT_EQ(report[6], 0x01);
}

}  // namespace
}  // namespace readerlink_test
