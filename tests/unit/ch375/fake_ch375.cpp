/*
 * Plays a CH375 driver in memory for the channel tests. Control records each block and handle,
 * then passes the block to the test's own driver function or, without one, to the scripted reader,
 * and copies the result back over the caller's buffer. The scripted reader works only while a
 * handle is open, so a test has to open a device first.
 */
#include "fake_ch375.h"

#include <algorithm>
#include <cstring>

#include "sorncard/plx/frame_crc.h"

namespace ch375test {
namespace {

// Reads a little-endian word; bytes past the end of a short block count as zero.
std::uint32_t Word(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
  return v;
}

}  // namespace

// The check skips the frame's first byte, so the frame must not be empty: size() - 1 would wrap.
Bytes WithCheck(Bytes frame) {
  frame.push_back(sorncard::plx::FrameCrc(frame.data() + 1, frame.size() - 1));
  return frame;
}

bool FakeCh375::InterfacePath(unsigned index, std::string& path) {
  if (listFails || index >= devices.size()) return false;
  path = devices[index].path;
  return true;
}

platform::Ch375Handle FakeCh375::Open(const std::string& path) {
  for (const Device& device : devices) {
    if (device.path == path && device.opens) {
      ++opens;
      const auto handle = next_++;
      openHandles.insert(handle);
      return handle;
    }
  }
  return platform::kInvalidCh375Handle;
}

bool FakeCh375::Close(platform::Ch375Handle handle) {
  ++closes;
  return openHandles.erase(handle) == 1;
}

bool FakeCh375::Control(platform::Ch375Handle handle, std::uint8_t* buffer, std::size_t inLength,
                        std::size_t outLength, std::size_t& returned) {
  returned = 0;
  const Bytes block(buffer, buffer + inLength);
  blocks.push_back(block);
  handles.push_back(handle);
  const auto back = driver ? driver(block) : Reader(block);
  if (!back) return false;
  // Cut to the caller's output length, as the answer overwrites the input buffer.
  returned = std::min(back->size(), outLength);
  std::memcpy(buffer, back->data(), returned);
  return true;
}

std::optional<Bytes> FakeCh375::Reader(const Bytes& block) {
  if (openHandles.empty()) return std::nullopt;
  switch (Word(block, 0)) {
    case 7:
      // Recorded before writeFails is looked at, so failed writes show up too. The length word
      // must not exceed the data present.
      requests.emplace_back(block.begin() + 8, block.begin() + 8 + Word(block, 4));
      if (writeFails) return std::nullopt;
      return block;
    case 6: {
      if (answers.empty() || !answers.front()) {
        // A scripted failure is used up like an answer, so the next read gets the entry after it.
        if (!answers.empty()) answers.pop_front();
        return std::nullopt;
      }
      const Bytes answer = *answers.front();
      answers.pop_front();
      // The block has room for 64 answer bytes after its 8-byte head; a scripted answer must not
      // be longer.
      Bytes back(72, 0);
      back[0] = 6;
      back[4] = static_cast<std::uint8_t>(answer.size());
      std::copy(answer.begin(), answer.end(), back.begin() + 8);
      return back;
    }
    case 12:
      ++resets;
      return block;
    case 15:
      if (timeoutsFail) return std::nullopt;
      return block;
    default:
      return block;
  }
}

}  // namespace ch375test
