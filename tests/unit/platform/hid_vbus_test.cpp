/*
 * Runs the HID backend against sockets that the tests bind in the hid folder of a private bus
 * directory. A test binds a SeqpacketDevice, opens its path through the backend, then accepts the
 * connection and plays the device on the other end. The socket has to be bound before Open, and
 * Accept hands out peers in the order of the Open calls, so the handle opened first is peer 0.
 * Reads and writes meant to block go through the Background helpers, which leaves the test thread
 * free to hang up or cancel.
 */
#include "hid_vbus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "posix_fixtures.h"
#include "read_helpers.h"

namespace {

using platform::HidAccess;
using platform::Report;
using platform::vbus::ParseHidEntryName;
using platform::vbus::VbusHid;
using testing_posix::BackgroundRead;
using testing_posix::BackgroundWrites;
using testing_posix::ReadNow;
using testing_posix::SeqpacketDevice;
using testing_posix::TempDir;

// Byte 0, the report number, stays 0 and byte i is seed + i modulo 256: Numbered(3) starts 0, 4, 5
// and ends with 67 at index 64. Reports with different seeds differ in each byte after the first,
// so a mixed-up report shows.
Report Numbered(std::uint8_t seed) {
  Report report{};
  for (std::size_t i = 1; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(seed + i);
  return report;
}

std::vector<std::uint8_t> Bytes(const Report& report) { return {report.begin(), report.end()}; }

// Members are built in declaration order, so bus_ has to stay ahead of hid_ and backend_, which
// take their paths from it. Destruction runs backwards, and the folder is removed last.
class HidBus : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(hid_); }
  TempDir bus_;
  std::string hid_ = bus_ / "hid";
  VbusHid backend_{bus_.path()};
};

TEST(HidBusNames, Attributes) {
  struct Case {
    const char* name;
    bool parses;
    std::uint16_t vendor, product;
  };
  // A name parses with four lowercase hex digits, an underscore and four more; a tag may follow
  // after a second underscore but must not be empty, hence "1234_5678_" fails.
  const Case cases[] = {
      {"1234_5678", true, 0x1234, 0x5678},   {"1234_5689_b", true, 0x1234, 0x5689},
      {"abcd_ef01_x_y", true, 0xabcd, 0xef01}, {"0000_ffff", true, 0x0000, 0xffff},
      {"ABCD_5678", false, 0, 0},            {"1234_5678_", false, 0, 0},
      {"1234-5678", false, 0, 0},            {"123_45678", false, 0, 0},
      {"1234_567", false, 0, 0},             {"1234_56789", false, 0, 0},
      {"12g4_5678", false, 0, 0},            {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    // 7 is no expected value in the table, so finding it afterwards proves that a failed parse
    // leaves both outputs untouched.
    std::uint16_t vendor = 7, product = 7;
    EXPECT_EQ(ParseHidEntryName(c.name, vendor, product), c.parses) << c.name;
    EXPECT_EQ(vendor, c.parses ? c.vendor : 7) << c.name;
    EXPECT_EQ(product, c.parses ? c.product : 7) << c.name;
  }
}

TEST_F(HidBus, EnumerationSortedSocketsOnlyWithAttributesFromNames) {
  // Bound out of sorted order on purpose, so the expected list cannot come from creation order.
  SeqpacketDevice second(hid_ + "/1234_5689"), tagged(hid_ + "/1234_5678_b"),
      first(hid_ + "/1234_5678"), odd(hid_ + "/reader");
  // The name would parse as 0000 and 0001; being a regular file is what keeps it out of the list.
  testing_posix::WriteFile(hid_ + "/0000_0001", "not a socket");

  auto set = backend_.PresentDevices();
  std::vector<std::string> paths;
  std::string path;
  // Goes on after a refused index, so a gap in the numbering would not hide later entries, and
  // indexes past the end get asked too.
  for (unsigned i = 0; i < 128; ++i)
    if (set->PathAt(i, path)) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{hid_ + "/1234_5678", hid_ + "/1234_5678_b",
                                             hid_ + "/1234_5689", hid_ + "/reader"}));

  const std::pair<std::string, std::optional<std::pair<int, int>>> expected[] = {
      {"1234_5678_b", std::pair{0x1234, 0x5678}},
      {"1234_5689", std::pair{0x1234, 0x5689}},
      {"reader", std::nullopt}};
  for (const auto& [name, attributes] : expected) {
    // Nobody accepts here: the connection waits in the listener's backlog, which is enough for
    // Open to succeed.
    auto handle = backend_.Open(hid_ + "/" + name, HidAccess::Read);
    ASSERT_NE(handle, nullptr) << name;
    std::uint16_t vendor = 0, product = 0;
    // "reader" opens like the others but has no numbers in its name, so asking for its attributes
    // returns false.
    ASSERT_EQ(handle->GetAttributes(vendor, product), attributes.has_value()) << name;
    if (attributes) {
      EXPECT_EQ(vendor, attributes->first);
      EXPECT_EQ(product, attributes->second);
    }
  }
  EXPECT_EQ(backend_.Open(hid_ + "/0000_0001", HidAccess::Read), nullptr);
  EXPECT_EQ(backend_.Open(hid_ + "/gone", HidAccess::Write), nullptr);

  // The set is a snapshot; a missing folder is an empty one.
  EXPECT_FALSE(VbusHid(bus_ / "nothing").PresentDevices()->PathAt(0, path));
}

TEST_F(HidBus, ReportsOf65BytesEachWayOneConnectionPerOpen) {
  SeqpacketDevice device(hid_ + "/1234_5678");
  auto reader = backend_.Open(hid_ + "/1234_5678", HidAccess::Read);
  auto writer = backend_.Open(hid_ + "/1234_5678", HidAccess::Write);
  ASSERT_TRUE(reader && writer);
  const int readPeer = device.Accept();
  const int writePeer = device.Accept();
  ASSERT_GE(writePeer, 0);

  std::uint32_t error = 0;
  ASSERT_TRUE(writer->Write(Numbered(3), error));
  bool ok = false;
  EXPECT_EQ(device.Receive(writePeer, ok), Bytes(Numbered(3)));

  Report input = Numbered(40);
  input[0] = 2;  // the report number is handed over as it came
  ASSERT_TRUE(device.Send(readPeer, Bytes(input)));
  auto outcome = ReadNow(reader);
  ASSERT_TRUE(outcome.ended && outcome.ok);
  EXPECT_EQ(outcome.report, input);

  // A message of another size is no report: that read fails, the next one succeeds.
  ASSERT_TRUE(device.Send(readPeer, std::vector<std::uint8_t>(64, 1)));
  // Both messages are queued before the first read. SOCK_SEQPACKET keeps message boundaries, so
  // the failing read uses up just the 64-byte one and the full report behind it stays intact.
  ASSERT_TRUE(device.Send(readPeer, Bytes(Numbered(9))));
  EXPECT_FALSE(ReadNow(reader).ok);
  outcome = ReadNow(reader);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.report, Numbered(9));
}

TEST_F(HidBus, ClosedDeviceFailsWritesWith1167AndReadsAtOnce) {
  SeqpacketDevice device(hid_ + "/1234_5678");
  auto reader = backend_.Open(hid_ + "/1234_5678", HidAccess::Read);
  auto writer = backend_.Open(hid_ + "/1234_5678", HidAccess::Write);
  ASSERT_TRUE(reader && writer);
  const int readPeer = device.Accept();
  const int writePeer = device.Accept();
  ASSERT_GE(writePeer, 0);

  BackgroundRead blocked(reader);
  // Without this wait the hangup could come before the read, and the case of a read already
  // pending would go untested.
  ASSERT_TRUE(blocked.WaitUntilBlocked());
  device.Hangup(readPeer);
  device.Hangup(writePeer);
  auto outcome = blocked.Finish();
  EXPECT_TRUE(outcome.ended);
  EXPECT_FALSE(outcome.ok);
  // A read started after the hangup has to end as well, not wait for data that cannot come.
  outcome = ReadNow(reader);
  EXPECT_TRUE(outcome.ended);
  EXPECT_FALSE(outcome.ok);

  // SIGPIPE left at its default would end this program if a send raised it.
  auto previous = std::signal(SIGPIPE, SIG_DFL);
  std::uint32_t error = 0;
  EXPECT_FALSE(writer->Write(Numbered(1), error));
  EXPECT_EQ(error, platform::kErrorDeviceNotConnected);
  // Cleared so that the second write has to report the code itself rather than leave the first
  // one's behind.
  error = 0;
  EXPECT_FALSE(writer->Write(Numbered(2), error));
  EXPECT_EQ(error, platform::kErrorDeviceNotConnected);
  // The disposition belongs to the whole process, so later tests would inherit the default one.
  std::signal(SIGPIPE, previous);
}

TEST_F(HidBus, CancelEndsABlockedReadAndEveryLaterOne) {
  SeqpacketDevice device(hid_ + "/1234_5678");
  auto reader = backend_.Open(hid_ + "/1234_5678", HidAccess::Read);
  ASSERT_NE(reader, nullptr);
  const int peer = device.Accept();
  ASSERT_GE(peer, 0);

  BackgroundRead blocked(reader);
  ASSERT_TRUE(blocked.WaitUntilBlocked());
  reader->Cancel();
  auto outcome = blocked.Finish();
  EXPECT_TRUE(outcome.ended);
  EXPECT_FALSE(outcome.ok);

  // Even with a report waiting, a cancelled handle reads nothing.
  ASSERT_TRUE(device.Send(peer, Bytes(Numbered(5))));
  // Cancelling twice is allowed and changes nothing: the handle stays cancelled.
  reader->Cancel();
  outcome = ReadNow(reader);
  EXPECT_TRUE(outcome.ended);
  EXPECT_FALSE(outcome.ok);
  // The waiting report was not copied out, so the buffer is still all zeros.
  EXPECT_EQ(outcome.report, Report{});
}

TEST_F(HidBus, AWriteToADeviceThatStopsReadingEndsAfterTheLimitOrOnCancel) {
  // The device takes connections but never reads them: their queues fill up.
  SeqpacketDevice device(hid_ + "/1234_5678");
  auto writer = backend_.Open(hid_ + "/1234_5678", HidAccess::Write);
  auto cancelled = backend_.Open(hid_ + "/1234_5678", HidAccess::Write);
  ASSERT_TRUE(writer && cancelled);
  const int writePeer = device.Accept();
  const int cancelledPeer = device.Accept();
  ASSERT_GE(cancelledPeer, 0);

  BackgroundWrites stuck(cancelled);
  // Gives the background writer time to fill the queue, so that the cancel meets a blocked write.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cancelled->Cancel();
  EXPECT_EQ(stuck.Finish(std::chrono::seconds(1), [&] { device.Hangup(cancelledPeer); }),
            platform::kErrorOperationAborted)
      << "a cancel does not end a blocked write";

  // This handle has its own connection and queue, so the cancel above does not touch it. Here the
  // write's own limit must end it, within the 10 s allowed.
  BackgroundWrites timed(writer);
  EXPECT_EQ(timed.Finish(std::chrono::seconds(10), [&] { device.Hangup(writePeer); }),
            platform::kErrorTimeout)
      << "the write waits without a limit";
}

}  // namespace
