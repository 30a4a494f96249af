#include "hid_hidraw.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix_fixtures.h"
#include "read_helpers.h"
#include "system_error.h"

namespace {

using platform::HidAccess;
using platform::Report;
using platform::posix::HidrawHid;
using testing_posix::BackgroundRead;
using testing_posix::BackgroundWrites;
using testing_posix::ReadNow;
using testing_posix::TempDir;
using testing_posix::WriteFile;

// A fake /sys/class/hidraw and /dev: what the backend reads, as plain files.
class HidrawTree : public ::testing::Test {
 protected:
  void AddDevice(const std::string& name, const std::string& uevent, bool node = true) {
    WriteFile(sysfs_ + "/" + name + "/device/uevent", uevent);
    if (node) WriteFile(dev_ + "/" + name, "");
  }
  static std::string Uevent(const char* hidId) {
    return std::string("DRIVER=hid-generic\nHID_ID=") + hidId + "\nHID_NAME=Reader\n";
  }

  TempDir root_;
  std::string sysfs_ = root_ / "sys";
  std::string dev_ = root_ / "dev";
  HidrawHid backend_{sysfs_, dev_};
};

TEST_F(HidrawTree, EnumeratesInDeviceNumberOrderWithGaps) {
  AddDevice("hidraw10", Uevent("0003:00001234:00005689"));
  AddDevice("hidraw2", Uevent("0003:00001234:00005678"));
  AddDevice("hidraw0", Uevent("0003:0000046D:0000C52B"));
  AddDevice("hidraw1", Uevent("0003:00001234:00005678"), /*node=*/false);
  WriteFile(sysfs_ + "/power/uevent", "");  // not a hidraw entry
  WriteFile(sysfs_ + "/hidrawx/device/uevent", "");

  auto set = backend_.PresentDevices();
  std::string path;
  ASSERT_TRUE(set->PathAt(0, path));
  EXPECT_EQ(path, dev_ + "/hidraw0");
  EXPECT_FALSE(set->PathAt(1, path));  // hidraw1 has no device node: a gap
  ASSERT_TRUE(set->PathAt(2, path));
  EXPECT_EQ(path, dev_ + "/hidraw2");
  ASSERT_TRUE(set->PathAt(3, path));
  EXPECT_EQ(path, dev_ + "/hidraw10");
  EXPECT_FALSE(set->PathAt(4, path));
  EXPECT_FALSE(set->PathAt(127, path));

  EXPECT_FALSE(HidrawHid(root_ / "none", dev_).PresentDevices()->PathAt(0, path));
}

TEST_F(HidrawTree, AttributesFromTheDeviceUevent) {
  struct Case {
    const char* name;
    std::string uevent;
    bool readable;
    std::uint16_t vendor, product;
  };
  const Case cases[] = {
      {"hidraw0", Uevent("0003:00001234:00005678"), true, 0x1234, 0x5678},
      {"hidraw1", Uevent("0005:0000046D:0000B01A"), true, 0x046d, 0xb01a},
      {"hidraw2", "DRIVER=hid-generic\n", false, 0, 0},
      {"hidraw3", Uevent("0003:00012345:00005678"), false, 0, 0},
      {"hidraw4", Uevent("garbage"), false, 0, 0},
  };
  for (const Case& c : cases) {
    AddDevice(c.name, c.uevent);
    auto handle = backend_.Open(dev_ + "/" + c.name, HidAccess::Read);
    ASSERT_NE(handle, nullptr) << c.name;
    std::uint16_t vendor = 0, product = 0;
    ASSERT_EQ(handle->GetAttributes(vendor, product), c.readable) << c.name;
    if (c.readable) {
      EXPECT_EQ(vendor, c.vendor) << c.name;
      EXPECT_EQ(product, c.product) << c.name;
    }
  }
  EXPECT_EQ(backend_.Open(dev_ + "/hidraw9", HidAccess::Read), nullptr);

  // Only a node named like a hidraw device takes its attributes from sysfs.
  AddDevice("reader", Uevent("0003:00001234:00005678"));
  auto handle = backend_.Open(dev_ + "/reader", HidAccess::Read);
  ASSERT_NE(handle, nullptr);
  std::uint16_t vendor = 0, product = 0;
  EXPECT_FALSE(handle->GetAttributes(vendor, product));
}

TEST_F(HidrawTree, ReportFraming) {
  // Reads of a device without report numbers carry 64 data bytes: they go after a 0.
  std::string data(64, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(0x80 + i);
  AddDevice("hidraw0", Uevent("0003:00001234:00005678"));
  WriteFile(dev_ + "/hidraw0", data);
  auto reader = backend_.Open(dev_ + "/hidraw0", HidAccess::Read);
  ASSERT_NE(reader, nullptr);
  auto outcome = ReadNow(reader);
  ASSERT_TRUE(outcome.ended && outcome.ok);
  EXPECT_EQ(outcome.report[0], 0);
  EXPECT_EQ(std::string(outcome.report.begin() + 1, outcome.report.end()), data);
  outcome = ReadNow(reader);  // end of the file: the read fails rather than waiting
  EXPECT_TRUE(outcome.ended);
  EXPECT_FALSE(outcome.ok);

  // Writes hand all 65 bytes over, the report number first.
  AddDevice("hidraw1", Uevent("0003:00001234:00005678"));
  auto writer = backend_.Open(dev_ + "/hidraw1", HidAccess::Write);
  ASSERT_NE(writer, nullptr);
  Report report{};
  for (std::size_t i = 1; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i);
  std::uint32_t error = 0;
  ASSERT_TRUE(writer->Write(report, error));
  EXPECT_EQ(testing_posix::ReadFile(dev_ + "/hidraw1"), std::string(report.begin(), report.end()));
}

TEST_F(HidrawTree, WriteFailureOtherThanAGoneDeviceIsGeneric) {
  // Neither failure makes the link search again. /dev/full fails every write with
  // ENOSPC; a FIFO whose reader has gone fails it with EPIPE, which on hidraw is a stalled
  // endpoint, not an unplugged device.
  const std::string fifo = root_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto piped = backend_.Open(fifo, HidAccess::Write);
  ::close(reader);
  // Only the FIFO raises SIGPIPE for it; a hidraw node does not.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  for (const std::string& path : {std::string("/dev/full"), fifo}) {
    SCOPED_TRACE(path);
    auto writer = path == fifo ? piped : backend_.Open(path, HidAccess::Write);
    ASSERT_NE(writer, nullptr);
    std::uint32_t error = 0;
    EXPECT_FALSE(writer->Write(Report{}, error));
    EXPECT_EQ(error, platform::posix::kErrorGenFailure);
  }
  std::signal(SIGPIPE, previous);
}

TEST_F(HidrawTree, CancelEndsABlockedReadAndEveryLaterOne) {
  // A FIFO with a writer held open blocks readers as a quiet device does.
  AddDevice("hidraw0", Uevent("0003:00001234:00005678"), /*node=*/false);
  const std::string node = dev_ + "/hidraw0";
  std::filesystem::create_directories(dev_);
  ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
  auto reader = backend_.Open(node, HidAccess::Read);
  ASSERT_NE(reader, nullptr);
  const int feed = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(feed, 0);

  // A report arriving while the read waits ends it with the data.
  BackgroundRead first(reader);
  ASSERT_TRUE(first.WaitUntilBlocked());
  const std::string data(64, '\x5a');
  ASSERT_EQ(::write(feed, data.data(), data.size()), 64);
  auto outcome = first.Finish();
  ASSERT_TRUE(outcome.ended && outcome.ok);
  EXPECT_EQ(outcome.report[0], 0);
  EXPECT_EQ(outcome.report[64], 0x5a);

  BackgroundRead blocked(reader);
  ASSERT_TRUE(blocked.WaitUntilBlocked());
  reader->Cancel();
  outcome = blocked.Finish();
  EXPECT_TRUE(outcome.ended);
  EXPECT_FALSE(outcome.ok);

  ASSERT_EQ(::write(feed, data.data(), data.size()), 64);
  outcome = ReadNow(reader);
  EXPECT_TRUE(outcome.ended);
  EXPECT_FALSE(outcome.ok);
  ::close(feed);
}

TEST_F(HidrawTree, AWriteToADeviceThatStopsReadingEndsAfterTheLimitOrOnCancel) {
  // A FIFO whose reader is held open but never reads fills up as such a device does.
  auto previous = std::signal(SIGPIPE, SIG_IGN);  // the unblocking below closes the reader
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "timed out");
    const std::string fifo = root_ / (cancel ? "fifo-cancel" : "fifo-limit");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto writer = backend_.Open(fifo, HidAccess::Write);
    ASSERT_NE(writer, nullptr);
    BackgroundWrites writes(writer);
    auto unblock = [&] {
      ::close(reader);
      reader = -1;
    };
    if (cancel) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      writer->Cancel();
      EXPECT_EQ(writes.Finish(std::chrono::seconds(1), unblock), platform::kErrorOperationAborted);
    } else {
      EXPECT_EQ(writes.Finish(std::chrono::seconds(10), unblock), platform::kErrorTimeout);
    }
    if (reader >= 0) ::close(reader);
  }
  std::signal(SIGPIPE, previous);
}

}  // namespace
