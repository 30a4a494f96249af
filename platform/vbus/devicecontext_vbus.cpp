// Device contexts on the virtual device bus: a context is the address of a small record
// naming a queue; each text output is one message to printers/<queue>/gdi, and the
// drawing counts as done when the device answers status 0 within the answer limit.
//
// The handle a caller passes is never dereferenced. The record is usually made by
// another copy of this layer (the application's, while the library draws), so no table
// of live records kept here could know it; instead the system copies the record out,
// and a pointer to memory that is not mapped fails that copy rather than faulting. Only
// a copy that carries the marker counts as a record.
#include "platform/devicecontext.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "backends.h"
#include "bus_system.h"
#include "channel.h"
#include "platform/utf16le.h"
#include "vbus.h"

namespace platform::vbus {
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
  return queue.size() <= kQueueBytesMax && UsableEntryName(queue);
}

void PutLe32(std::vector<std::uint8_t>& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// The record `dc` points to; nullopt when that memory cannot be read or holds no record.
std::optional<DeviceContextRecord> CopyRecord(DeviceContextHandle dc) {
  if (dc == nullptr) return std::nullopt;
  DeviceContextRecord copy{};
  if (!CopyFromAnyAddress(dc, &copy, sizeof(copy)) || copy.magic != kRecordMagic)
    return std::nullopt;
  return copy;
}

class VbusDeviceContext final : public DeviceContextPlatform {
 public:
  bool DrawTextAt(DeviceContextHandle dc, int x, int y, const std::u16string& text) override {
    const auto record = CopyRecord(dc);
    if (!record) return false;
    const std::string queue(record->queue, strnlen(record->queue, sizeof(record->queue)));
    const auto& root = BusRoot();
    if (!root || !QueueNameUsable(queue)) return false;

    std::vector<std::uint8_t> message;
    message.reserve(8 + text.size() * 2);
    PutLe32(message, x);
    PutLe32(message, y);
    AppendUtf16Le(message, text);
    const auto gdi = Connect(*root + "/printers/" + queue + "/gdi", *root);
    const auto limit = std::chrono::milliseconds(kDeviceContextAnswerLimitMs);
    if (!gdi || gdi->Send(message.data(), message.size(), limit) != Io::Done) return false;
    std::vector<std::uint8_t> answer;
    if (gdi->ReceiveAnswer(answer, kDeviceContextAnswerLimitMs) != Io::Done || answer.size() < 4)
      return false;
    return LittleEndian32(answer.data()) == 0;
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

DeviceContextPlatform& BusDeviceContext() {
  static VbusDeviceContext platform;
  return platform;
}

std::unique_ptr<PrinterDeviceContext> BusPrinterDeviceContext(const std::string& queue) {
  if (!QueueNameUsable(queue)) return nullptr;
  return std::make_unique<VbusPrinterDeviceContext>(queue);
}

}  // namespace platform::vbus
