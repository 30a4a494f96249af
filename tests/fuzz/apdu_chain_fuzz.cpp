// Chained APDUs against a reader whose answer pieces are the fuzz input: the response
// never grows past 255 bytes or the caller's 256-byte buffer, and the transfer always
// ends.
#include <cstring>
#include <memory>

#include "fuzz_exchanger.h"
#include "readerlink/apdu_chain.h"

namespace {

constexpr std::uint8_t kUnwritten = 0xEE;

void RunOne(fuzz::Input& input, const readerlink::ApduTarget* target) {
  const std::size_t length = input.Byte();
  std::vector<std::uint8_t> apdu(length);
  for (std::size_t i = 0; i < length; ++i) apdu[i] = static_cast<std::uint8_t>(i * 31);
  // Exactly the documented room, on the heap, so one byte past it is caught.
  auto answer = std::make_unique<std::uint8_t[]>(readerlink::kAnswerDataCapacity);
  std::memset(answer.get(), kUnwritten, readerlink::kAnswerDataCapacity);
  std::uint8_t answerLength = kUnwritten;

  fuzz::FuzzExchanger link(input);
  if (target == nullptr) {
    readerlink::SendReshapedApdu(link, apdu.data(), length, &answerLength, answer.get());
  } else {
    readerlink::SendApduChained(link, *target, apdu.data(), length, &answerLength, answer.get());
  }
  // An unwritten length reads as 0xEE too, and then the buffer must be untouched past it.
  for (std::size_t i = answerLength; i < readerlink::kAnswerDataCapacity; ++i)
    fuzz::Check(answer[i] == kUnwritten, "bytes written past the response");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t which = input.Byte() % 3;
  RunOne(input, which == 0 ? &readerlink::kPsamTarget
                : which == 1 ? &readerlink::kContactlessTarget
                             : nullptr);
  return 0;
}
