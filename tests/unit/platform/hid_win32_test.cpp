#include "platform/hid.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemHid, EnumeratesWithoutAReaderAndRefusesBogusPaths) {
  platform::HidPlatform& hid = platform::SystemHid();
  EXPECT_EQ(&hid, &platform::SystemHid());  // one backend per process

  // Whatever HID devices the machine has, every path listed opens or fails cleanly, and
  // every index of the search is asked without harm.
  auto set = hid.PresentDevices();
  ASSERT_NE(set, nullptr);
  for (unsigned index = 0; index < 128; ++index) {
    std::string path;
    if (!set->PathAt(index, path)) continue;
    EXPECT_FALSE(path.empty());
    if (auto handle = hid.Open(path, platform::HidAccess::Read)) {
      std::uint16_t vendor = 0, product = 0;
      handle->GetAttributes(vendor, product);
    }
  }

  for (const char* bogus : {"\\\\?\\hid#vid_1234&pid_5678#0#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                            "C:\\no\\such\\device", ""}) {
    EXPECT_EQ(hid.Open(bogus, platform::HidAccess::Read), nullptr) << bogus;
    EXPECT_EQ(hid.Open(bogus, platform::HidAccess::Write), nullptr) << bogus;
  }
}

}  // namespace

// The read and write machinery of a handle, on a message-mode named pipe standing in
// for a device: the system has no HID device to offer here, and a pipe takes the same
// overlapped reads, writes and cancellation.
#include <windows.h>

#include <chrono>
#include <future>
#include <string>

namespace {

using platform::Report;

class PipeDevice {
 public:
  // `buffer`: the pipe's buffer in each direction; a small one lets a write stall.
  explicit PipeDevice(DWORD buffer = 4096) {
    name_ = "\\\\.\\pipe\\cs-hid-test-" + std::to_string(GetCurrentProcessId());
    const std::wstring wide(name_.begin(), name_.end());
    for (HANDLE& end : ends_)
      end = CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_DUPLEX,
                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 2, buffer, buffer,
                             0, nullptr);
  }
  ~PipeDevice() {
    for (HANDLE end : ends_) Close(end);
  }
  PipeDevice(const PipeDevice&) = delete;
  PipeDevice& operator=(const PipeDevice&) = delete;

  bool ok() const { return ends_[0] != INVALID_HANDLE_VALUE && ends_[1] != INVALID_HANDLE_VALUE; }
  const std::string& path() const { return name_; }

  bool Send(int end, const Report& report) {
    DWORD written = 0;
    return WriteFile(ends_[end], report.data(), static_cast<DWORD>(report.size()), &written,
                     nullptr) && written == report.size();
  }
  std::string Receive(int end) {
    char buffer[256];
    DWORD got = 0;
    if (!ReadFile(ends_[end], buffer, sizeof(buffer), &got, nullptr)) return "(failed)";
    return std::string(buffer, got);
  }
  void Hangup(int end) { Close(ends_[end]); }

 private:
  static void Close(HANDLE& end) {
    if (end != INVALID_HANDLE_VALUE) CloseHandle(end);
    end = INVALID_HANDLE_VALUE;
  }
  std::string name_;
  HANDLE ends_[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
};

Report Pattern(std::uint8_t seed) {
  Report report{};
  for (std::size_t i = 1; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(seed + i);
  return report;
}

struct Outcome {
  bool ok = false;
  Report report{};
};

std::future<Outcome> StartRead(const std::shared_ptr<platform::HidHandle>& handle) {
  return std::async(std::launch::async, [handle] {
    Outcome outcome;
    outcome.ok = handle->Read(outcome.report);
    return outcome;
  });
}

constexpr auto kLimit = std::chrono::seconds(5);

TEST(Win32HidHandle, OverlappedReadsWritesAndCancel) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  platform::HidPlatform& hid = platform::SystemHid();
  auto reader = hid.Open(device.path(), platform::HidAccess::Read);  // pipe end 0
  auto writer = hid.Open(device.path(), platform::HidAccess::Write);  // pipe end 1
  ASSERT_TRUE(reader && writer);
  std::uint16_t vendor = 0, product = 0;
  EXPECT_FALSE(reader->GetAttributes(vendor, product));  // a pipe is no HID device

  std::uint32_t error = 0;
  ASSERT_TRUE(writer->Write(Pattern(1), error));
  const Report sent = Pattern(1);
  EXPECT_EQ(device.Receive(1), std::string(sent.begin(), sent.end()));

  // A read waits for the report that arrives while it is pending.
  auto pending = StartRead(reader);
  ASSERT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  ASSERT_TRUE(device.Send(0, Pattern(7)));
  ASSERT_EQ(pending.wait_for(kLimit), std::future_status::ready);
  Outcome outcome = pending.get();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.report, Pattern(7));

  // Cancel ends a pending read; later reads fail at once, even with a report queued.
  pending = StartRead(reader);
  ASSERT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  reader->Cancel();
  ASSERT_EQ(pending.wait_for(kLimit), std::future_status::ready);
  EXPECT_FALSE(pending.get().ok);
  ASSERT_TRUE(device.Send(0, Pattern(9)));
  pending = StartRead(reader);
  ASSERT_EQ(pending.wait_for(kLimit), std::future_status::ready);
  outcome = pending.get();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.report, Report{});
}

TEST(Win32HidHandle, GoneDeviceFailsReadsAtOnceAndWritesWithTheSystemError) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  auto reader = platform::SystemHid().Open(device.path(), platform::HidAccess::Read);
  auto writer = platform::SystemHid().Open(device.path(), platform::HidAccess::Write);
  ASSERT_TRUE(reader && writer);

  auto pending = StartRead(reader);
  ASSERT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  device.Hangup(0);
  device.Hangup(1);
  ASSERT_EQ(pending.wait_for(kLimit), std::future_status::ready);
  EXPECT_FALSE(pending.get().ok);

  std::uint32_t error = 0;
  EXPECT_FALSE(writer->Write(Pattern(2), error));
  EXPECT_NE(error, 0u);
}

TEST(Win32HidHandle, AStalledWriteGivesUpWithAnErrorThatKeepsTheDevice) {
  PipeDevice device(1);  // the writer gets end 0, which never reads: the report cannot leave
  ASSERT_TRUE(device.ok());
  auto writer = platform::SystemHid().Open(device.path(), platform::HidAccess::Write);
  ASSERT_TRUE(writer);
  std::uint32_t error = 0;
  const Report stuck = Pattern(3);
  auto write = std::async(std::launch::async, [&] { return writer->Write(stuck, error); });
  if (write.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the write waits without a limit";
    device.Receive(0);  // lets it finish, so the test can end
  }
  EXPECT_FALSE(write.get());
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_TIMEOUT));
}

TEST(Win32HidHandle, ACancelEndsAStalledWriteAtOnce) {
  PipeDevice device(1);  // as above: the report cannot leave
  ASSERT_TRUE(device.ok());
  auto writer = platform::SystemHid().Open(device.path(), platform::HidAccess::Write);
  ASSERT_TRUE(writer);
  std::uint32_t error = 0;
  const Report stuck = Pattern(4);
  auto write = std::async(std::launch::async, [&] { return writer->Write(stuck, error); });
  ASSERT_EQ(write.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  writer->Cancel();
  EXPECT_EQ(write.wait_for(std::chrono::seconds(1)), std::future_status::ready)
      << "the write waits out its limit after a cancel";
  EXPECT_FALSE(write.get());
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_OPERATION_ABORTED));
  EXPECT_FALSE(writer->Write(stuck, error)) << "a cancelled handle writes no more";
}

}  // namespace
