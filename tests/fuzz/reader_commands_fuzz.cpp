// The reader operations that hand answer bytes back, each against a reader whose answers
// are the fuzz input, each into a heap buffer of exactly the size its caller gives: no
// byte written past it, texts terminated inside it, counts that match what was written.
#include <cstring>
#include <memory>

#include "fuzz_exchanger.h"
#include "readerlink/apdu_commands.h"
#include "readerlink/device_commands.h"
#include "readerlink/m1_commands.h"

namespace {

namespace rl = readerlink;
// A byte that an operation writes as 0xEE looks the same as one it left alone, so these checks can
// miss a write but never report one that did not happen.
constexpr std::uint8_t kUnwritten = 0xEE;

// Heap storage of exactly n bytes: a write past the end leaves the allocation, where a memory
// checker such as AddressSanitizer can catch it. UntouchedFrom looks only at the bytes inside.
struct Buffer {
  explicit Buffer(std::size_t n) : size(n), bytes(std::make_unique<std::uint8_t[]>(n)) {
    std::memset(bytes.get(), kUnwritten, n);
  }
  std::uint8_t* get() { return bytes.get(); }
  bool UntouchedFrom(std::size_t from) const {
    for (std::size_t i = from; i < size; ++i)
      if (bytes[i] != kUnwritten) return false;
    return true;
  }
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> bytes;
};

// The counted form of the answer-to-reset and one-piece reads.
void CheckCounted(rl::ResultCode result, std::uint8_t length, const Buffer& buffer) {
  // A failure must leave both outputs alone, which is why callers preset the length to kUnwritten.
  if (result != 0) {
    fuzz::Check(length == kUnwritten && buffer.UntouchedFrom(0), "output on a failure");
    return;
  }
  fuzz::Check(buffer.UntouchedFrom(length), "bytes past the count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t op = input.Byte();
  // The link draws on the same input as this function: the bytes after op serve as choices,
  // answers and the arguments read below, in the order they are asked for.
  fuzz::FuzzExchanger link(input);
  switch (op % 10) {
    case 0: {
      Buffer record(rl::kStatusRecordSize);
      if (rl::ReadStatus(link, record.get()) != 0)
        fuzz::Check(record.UntouchedFrom(0), "status record written on a failure");
      break;
    }
    case 1: {
      Buffer text(rl::kFirmwareTextMax + 1);
      if (rl::getFirmwareVersion(link, reinterpret_cast<char*>(text.get())) == 0) {
        fuzz::Check(std::memchr(text.get(), 0, text.size) != nullptr, "version text not terminated");
      } else {
        fuzz::Check(text.UntouchedFrom(0), "version text written on a failure");
      }
      break;
    }
    case 2: {
      Buffer block(16);
      if (rl::M1_ReadCard(link, input.Byte(), block.get()) != 0)
        fuzz::Check(block.UntouchedFrom(0), "block written on a failure");
      break;
    }
    case 3: {
      Buffer sector(rl::kMaxAnswerData);
      // The result is not looked at here; the case only exercises the write into the buffer. The
      // remainder keeps the sector number within 0 to 15.
      rl::M1_ReadSect(link, input.Byte() % 16, sector.get());
      break;
    }
    case 4: {
      Buffer one(1);
      // These operations share one link, so later ones get the answers the earlier ones left
      // unread, or the last answer again once the input is used up.
      rl::M1_Request(link, input.Byte(), one.get());
      rl::M1_Select(link, 0x4A3B2C1D, one.get());
      std::uint32_t serial = 0;
      std::int32_t value = 0;
      rl::M1_Anticoll(link, 0, &serial);
      rl::M1_SearchCard(link, 0, &serial);
      rl::M1_ReadVal(link, 4, &value);
      break;
    }
    case 5: {
      Buffer buffer(rl::kAnswerDataCapacity);
      std::uint8_t length = kUnwritten;
      CheckCounted(rl::PSAM_RATS(link, 1, &length, buffer.get()), length, buffer);
      break;
    }
    case 6: {
      Buffer buffer(rl::kAnswerDataCapacity);
      std::uint8_t length = kUnwritten;
      CheckCounted(rl::RF_SC_RATS(link, &length, buffer.get()), length, buffer);
      break;
    }
    case 7: {
      Buffer buffer(rl::kAnswerDataCapacity);
      std::uint8_t length = kUnwritten;
      std::uint8_t flag = kUnwritten;
      CheckCounted(rl::PSAM_ReadOther_Response(link, &flag, &length, buffer.get()), length, buffer);
      break;
    }
    default: {
      // Whole APDUs and chained ones through the exported operations' length rule.
      const std::uint32_t length = static_cast<std::uint32_t>(input.Byte()) | (op & 0x80u ? 0x100u : 0u);
      // Only the low byte of length sizes the request: op 0x80 with a length byte of 5 passes
      // 0x105 but holds 5 bytes, so an operation reading all 261 would run off the vector.
      std::vector<std::uint8_t> apdu(length & 0xFF, 0x5A);
      Buffer answer(rl::kAnswerDataCapacity);
      std::uint8_t answerLength = kUnwritten;
      const rl::ResultCode result =
          op % 10 == 8 ? rl::PSAM_SendData(link, length, apdu.data(), &answerLength, answer.get())
                       : rl::RF_SC_SendData(link, length, apdu.data(), &answerLength, answer.get());
      // Tested whatever the result; a count still at 0xEE is taken as not written.
      if (answerLength != kUnwritten) fuzz::Check(answer.UntouchedFrom(answerLength), "bytes past the response");
      (void)result;
      break;
    }
  }
  return 0;
}
