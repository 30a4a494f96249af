// Device contexts on the virtual device bus: a context is the address of a small record
// naming a queue; each text output is one message to printers/<queue>/gdi, and the
// drawing counts as done when the device answers status 0 within the answer limit.
//
// The handle a caller passes is never dereferenced. The record is usually made by
// another copy of this layer (the application's, while the library draws), so no table
// of live records kept here could know it; instead the kernel copies the record out
// through a pipe, and a pointer to memory that is not mapped fails that copy rather than
// faulting. Only a copy that carries the marker counts as a record.
#include "platform/devicecontext.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/utf16le.h"
#include "vbus.h"

namespace platform {
namespace {

constexpr std::uint32_t kRecordMagic = 0x43444B52;  // "RKDC": marks a record of ours
constexpr std::size_t kQueueBytesMax = 255;

// The record an application's device context handle points to. Plain data, so the copy
// of this layer inside a library reads what the application's copy wrote.
struct DeviceContextRecord {
  std::uint32_t magic;
  char queue[kQueueBytesMax + 1];
};

// A queue the record can hold and the bus can have a folder for.
bool QueueNameUsable(const std::string& queue) {
  return queue.size() <= kQueueBytesMax && vbus::UsableEntryName(queue);
}

void PutLe32(std::vector<std::uint8_t>& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// The record `dc` points to, read by the kernel; nullopt when that memory cannot be read
// or holds no record.
std::optional<DeviceContextRecord> CopyRecord(DeviceContextHandle dc) {
  if (dc == nullptr) return std::nullopt;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  DeviceContextRecord copy{};
  const auto size = static_cast<ssize_t>(sizeof(copy));
  const bool read = ::write(ends[1], dc, sizeof(copy)) == size &&
                    ::read(ends[0], &copy, sizeof(copy)) == size;
  ::close(ends[0]);
  ::close(ends[1]);
  if (!read || copy.magic != kRecordMagic) return std::nullopt;
  return copy;
}

class VbusDeviceContext final : public DeviceContextPlatform {
 public:
  bool DrawTextAt(DeviceContextHandle dc, int x, int y, const std::u16string& text) override {
    const auto record = CopyRecord(dc);
    if (!record) return false;
    const std::string queue(record->queue, strnlen(record->queue, sizeof(record->queue)));
    const auto& root = vbus::BusRoot();
    if (!root || !QueueNameUsable(queue)) return false;

    std::vector<std::uint8_t> message;
    message.reserve(8 + text.size() * 2);
    PutLe32(message, x);
    PutLe32(message, y);
    AppendUtf16Le(message, text);
    vbus::Connection gdi;
    if (!gdi.Connect(*root + "/printers/" + queue + "/gdi")) return false;
    if (!gdi.Send(message.data(), message.size())) return false;
    const auto answer = gdi.Receive(kDeviceContextAnswerLimitMs);
    if (!answer || answer->size() < 4) return false;
    return vbus::LittleEndian32(answer->data()) == 0;
  }
};

class VbusPrinterDeviceContext final : public PrinterDeviceContext {
 public:
  explicit VbusPrinterDeviceContext(const std::string& queue) {
    record_.magic = kRecordMagic;
    std::memset(record_.queue, 0, sizeof(record_.queue));
    std::memcpy(record_.queue, queue.data(), queue.size());
  }
  ~VbusPrinterDeviceContext() override { record_.magic = 0; }
  DeviceContextHandle handle() const override {
    return const_cast<DeviceContextRecord*>(&record_);
  }

 private:
  DeviceContextRecord record_{};
};

}  // namespace

DeviceContextPlatform& SystemDeviceContext() {
  static VbusDeviceContext platform;
  return platform;
}

std::unique_ptr<PrinterDeviceContext> PrinterDeviceContext::ForQueue(const std::string& queue) {
  if (!QueueNameUsable(queue)) return nullptr;
  return std::make_unique<VbusPrinterDeviceContext>(queue);
}

}  // namespace platform
