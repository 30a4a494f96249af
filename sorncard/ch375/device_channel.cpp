#include "sorncard/ch375/device_channel.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sorncard::ch375 {
namespace {

using Block = std::array<std::uint8_t, kBlockSize>;

void PutWord(std::uint8_t* at, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetWord(const std::uint8_t* at) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return value;
}

Ch375Handle HandleOf(const DeviceSlotTable& table, DeviceAddress device) {
  if (device < kSlotCount) return table[device].handle;
  return static_cast<Ch375Handle>(device);
}

// One driver call with a block of `size` bytes in and out.
bool Call(DeviceSlotTable& table, DeviceAddress device, Block& block, std::size_t size,
          std::size_t& returned) {
  const Ch375Handle handle = HandleOf(table, device);
  if (handle == kInvalidCh375Handle) {
    returned = 0;
    return false;
  }
  return table.Platform().Control(handle, block.data(), size, size, returned);
}

Block Header(std::uint32_t command, std::uint32_t length) {
  Block block{};
  PutWord(block.data(), command);
  PutWord(block.data() + 4, length);
  return block;
}

// Stores `handle` in the slot, closing the handle that was there.
void Store(DeviceSlotTable& table, unsigned slot, Ch375Handle handle) {
  DeviceSlot& entry = table[slot];
  if (entry.handle != kInvalidCh375Handle && entry.handle != handle) {
    table.Platform().Close(entry.handle);
  }
  entry.handle = handle;
}

}  // namespace

DeviceSlotTable::~DeviceSlotTable() {
  for (DeviceSlot& slot : slots_) {
    if (slot.handle != kInvalidCh375Handle) platform_.Close(slot.handle);
    slot.handle = kInvalidCh375Handle;
  }
}

unsigned DeviceSlotTable::OpenCount() const {
  unsigned count = 0;
  for (const DeviceSlot& slot : slots_) count += slot.handle != kInvalidCh375Handle ? 1 : 0;
  return count;
}

DeviceSlotTable& ProcessSlotTable() {
  static DeviceSlotTable table(platform::SystemCh375());
  return table;
}

Ch375Handle DeviceChannelOpen(DeviceSlotTable& table, std::int32_t slot) {
  const bool search = slot == kSearchSlot;
  if (!search && (slot < 0 || slot >= static_cast<std::int32_t>(kSlotCount))) {
    return kInvalidCh375Handle;
  }
  for (unsigned index = search ? 0 : static_cast<unsigned>(slot); index < kSlotCount; ++index) {
    // A slot named by the caller is closed before its device is opened again: the old
    // handle would otherwise be lost (the reader operations reopen slot 0 on every retry),
    // and a failed open leaves it invalid. A search leaves the slots it passes over alone;
    // the slot it opens has its old handle closed when the new one is stored.
    if (!search) Store(table, index, kInvalidCh375Handle);
    std::string path;
    if (!table.Platform().InterfacePath(index, path)) return kInvalidCh375Handle;
    const Ch375Handle handle = table.Platform().Open(path);
    if (handle != kInvalidCh375Handle) {
      auto& field = table[index].path;
      field.fill('\0');
      std::memcpy(field.data(), path.data(), std::min(path.size(), field.size() - 1));
      Store(table, index, handle);
      return search ? static_cast<Ch375Handle>(index) : handle;
    }
    if (!search) return kInvalidCh375Handle;
  }
  return kInvalidCh375Handle;
}

int DeviceChannelClose(DeviceSlotTable& table, std::uint32_t slot) {
  if (slot >= kSlotCount) return 0;
  DeviceSlot& entry = table[slot];
  const Ch375Handle handle = entry.handle;
  entry.handle = kInvalidCh375Handle;
  if (handle == kInvalidCh375Handle) return 0;
  return table.Platform().Close(handle) ? 1 : 0;
}

int DeviceChannelReset(DeviceSlotTable& table, DeviceAddress device) {
  Block block = Header(kResetDevice, 0);
  std::size_t returned = 0;
  return Call(table, device, block, kBlockSize, returned) ? 1 : 0;
}

int DeviceChannelSetTimeouts(DeviceSlotTable& table, DeviceAddress device,
                             std::uint32_t writeMs, std::uint32_t readMs) {
  Block block = Header(kSetTimeouts, 8);
  PutWord(block.data() + kBlockHeader, writeMs);
  PutWord(block.data() + kBlockHeader + 4, readMs);
  std::size_t returned = 0;
  return Call(table, device, block, kBlockSize, returned) ? 1 : 0;
}

int DeviceChannelExchange(DeviceSlotTable& table, DeviceAddress device,
                          const std::uint8_t* request, std::uint8_t* answer,
                          std::uint32_t* length) {
  if (length == nullptr) return 0;
  const std::uint32_t requested = *length;
  *length = 0;
  if (answer == nullptr || (request == nullptr && requested > 0)) return 0;
  const std::uint32_t count = std::min<std::uint32_t>(requested, kDataMax);

  Block write = Header(kWriteRequest, count);
  if (count > 0) std::memcpy(write.data() + kBlockHeader, request, count);
  std::size_t returned = 0;
  if (!Call(table, device, write, kBlockHeader + count, returned)) return 0;

  Block read = Header(kReadAnswer, kDataMax);
  if (!Call(table, device, read, kBlockSize, returned)) return 0;
  // The driver's length field, never more than the block can carry.
  const std::uint32_t got = std::min<std::uint32_t>(GetWord(read.data() + 4), kDataMax);
  std::memcpy(answer, read.data() + kBlockHeader, got);
  *length = got;
  return 1;
}

}  // namespace sorncard::ch375
