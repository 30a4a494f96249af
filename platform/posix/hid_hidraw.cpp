#include "hid_hidraw.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "base_name.h"
#include "fd_lock.h"
#include "system_error.h"
#include "wake_up.h"

namespace platform::posix {
namespace {

// The N of "hidraw<N>", or false for any other name.
bool HidrawNumber(const std::string& name, unsigned long& number) {
  static constexpr std::string_view prefix = "hidraw";
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 ||
      name.compare(0, prefix.size(), prefix) != 0)
    return false;
  number = 0;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    number = number * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  return true;
}

// "HID_ID=0003:00001234:00005678": bus, vendor and product in hex.
bool AttributesFromUevent(const std::string& file, std::uint16_t& vendorId,
                          std::uint16_t& productId) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("HID_ID=", 0) != 0) continue;
    unsigned bus = 0;
    unsigned vendor = 0;
    unsigned product = 0;
    char end = 0;
    if (std::sscanf(line.c_str() + 7, "%x:%x:%x%c", &bus, &vendor, &product, &end) != 3 ||
        vendor > 0xffff || product > 0xffff)
      return false;
    vendorId = static_cast<std::uint16_t>(vendor);
    productId = static_cast<std::uint16_t>(product);
    return true;
  }
  return false;
}

// Whether the report descriptor declares report ids; then reads start with the id.
// False when the descriptor cannot be read (the reader family has no numbered reports).
bool UsesReportIds(int fd) {
  int size = 0;
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) != 0 || size <= 0) return false;
  hidraw_report_descriptor descriptor{};
  descriptor.size = static_cast<std::uint32_t>(std::min(size, HID_MAX_DESCRIPTOR_SIZE));
  if (::ioctl(fd, HIDIOCGRDESC, &descriptor) != 0) return false;
  for (std::uint32_t i = 0; i < descriptor.size;) {
    const std::uint8_t prefix = descriptor.value[i];
    if (prefix == 0xfe) {  // long item: size byte, tag byte, data
      if (i + 1 >= descriptor.size) break;
      i += 3u + descriptor.value[i + 1];
      continue;
    }
    if ((prefix & 0xfc) == 0x84) return true;  // global item Report ID
    const std::uint32_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
    i += 1 + dataSize;
  }
  return false;
}

class HidrawDeviceSet final : public HidDeviceSet {
 public:
  HidrawDeviceSet(std::string devRoot, std::vector<std::string> names)
      : dev_(std::move(devRoot)), names_(std::move(names)) {}

  bool PathAt(unsigned index, std::string& path) override {
    if (index >= names_.size()) return false;
    std::string node = dev_ + "/" + names_[index];
    if (::access(node.c_str(), F_OK) != 0) return false;
    path = std::move(node);
    return true;
  }

 private:
  std::string dev_;
  std::vector<std::string> names_;
};

class HidrawHandle final : public HidHandle {
 public:
  HidrawHandle(int fd, std::string ueventFile)
      : fd_(fd), uevent_(std::move(ueventFile)), numbered_(UsesReportIds(fd)) {}
  ~HidrawHandle() override { ::close(fd_); }
  HidrawHandle(const HidrawHandle&) = delete;
  HidrawHandle& operator=(const HidrawHandle&) = delete;

  bool GetAttributes(std::uint16_t& vendorId, std::uint16_t& productId) override {
    hidraw_devinfo info{};
    if (::ioctl(fd_, HIDIOCGRAWINFO, &info) == 0) {
      vendorId = static_cast<std::uint16_t>(info.vendor);
      productId = static_cast<std::uint16_t>(info.product);
      return true;
    }
    return !uevent_.empty() && AttributesFromUevent(uevent_, vendorId, productId);
  }

  // hidraw takes the report number as the first byte, as our reports carry it. The node
  // is open without blocking, so a device that does not take the report is waited for
  // in poll(), at most kWriteLimit, and a cancel ends that wait. (The USB transfer that
  // the kernel makes inside write() has its own limit.)
  bool Write(const Report& report, std::uint32_t& error) override {
    std::uint32_t failure = kErrorGenFailure;
    const WakeUp::Outcome outcome = wake_.WriteWhenReady(fd_, kWriteLimit, [&] {
      ssize_t written;
      do {
        written = ::write(fd_, report.data(), report.size());
      } while (written < 0 && errno == EINTR);
      if (written == static_cast<ssize_t>(report.size())) return WakeUp::Attempt::Done;
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return WakeUp::Attempt::Again;
      failure = written < 0 ? WindowsErrorFromErrno(errno) : kErrorGenFailure;
      return WakeUp::Attempt::Failed;
    });
    return WriteOutcome(outcome, failure, error);
  }

  // Reads every report that waits, without blocking (the node is open with O_NONBLOCK).
  bool Flush() override {
    std::uint8_t buffer[kReportSize];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      return true;
    }
  }

  bool Interrupt() override {
    wake_.Interrupt();
    return true;
  }

  bool Read(Report& report) override {
    return wake_.ReadWhenReady(fd_, [&] {
      // Without report ids hidraw hands over the data bytes alone: they go after a 0.
      Report buffer{};
      std::uint8_t* into = numbered_ ? buffer.data() : buffer.data() + 1;
      const std::size_t room = numbered_ ? buffer.size() : buffer.size() - 1;
      const ssize_t got = ::read(fd_, into, room);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return WakeUp::Attempt::Again;
      }
      if (got <= 0) return WakeUp::Attempt::Failed;
      report = buffer;
      return WakeUp::Attempt::Done;
    });
  }

  void Cancel() override { wake_.Signal(); }

  // On the handle's own open of the node: two handles exclude each other in one process too.
  LockOutcome LockDevice(std::chrono::milliseconds limit) override {
    return LockDescriptor(fd_, limit, false);
  }
  void UnlockDevice() override { UnlockDescriptor(fd_, false); }

  bool ok() const { return wake_.ok(); }

 private:
  int fd_;
  std::string uevent_;
  bool numbered_;
  WakeUp wake_;
};

}  // namespace

HidrawHid::HidrawHid(std::string sysfsRoot, std::string devRoot)
    : sysfs_(std::move(sysfsRoot)), dev_(std::move(devRoot)) {}

std::unique_ptr<HidDeviceSet> HidrawHid::PresentDevices() {
  std::vector<std::pair<unsigned long, std::string>> found;
  if (DIR* dir = ::opendir(sysfs_.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      unsigned long number = 0;
      if (HidrawNumber(entry->d_name, number)) found.emplace_back(number, entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& item : found) names.push_back(std::move(item.second));
  return std::make_unique<HidrawDeviceSet>(dev_, std::move(names));
}

std::shared_ptr<HidHandle> HidrawHid::Open(const std::string& path, HidAccess access) {
  // Reads and writes wait in poll() and must never block in read() or write() itself.
  const int flags = (access == HidAccess::Read ? O_RDONLY : O_WRONLY) | O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  // The uevent fallback is taken only for a node named like a hidraw device.
  const std::string name(BaseName(path));
  unsigned long number = 0;
  std::string uevent = HidrawNumber(name, number) ? sysfs_ + "/" + name + "/device/uevent" : "";
  auto handle = std::make_shared<HidrawHandle>(fd, std::move(uevent));
  if (!handle->ok()) return nullptr;
  return handle;
}

}  // namespace platform::posix
