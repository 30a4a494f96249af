// Driver command blocks as the simulated CH375 reader receives them from any client:
// write a request, read its answer, reset, set time-outs, in any order and shape, on a
// card in the field or none. Nothing is refused by crashing; an answer block never
// exceeds the driver's block size.
#include "ch375/plx_firmware.h"
#include "fuzz_input.h"

namespace {

// The driver's command codes (a block starts with one as a 32-bit little-endian word).
constexpr std::uint8_t kReadAnswer = 6, kWriteRequest = 7;

// A write block with a request whose check byte is right, so the commands behind the
// frame checks are reached: command, parameters, AnswerCrc over the parameters.
sim::Bytes RepairedRequest(fuzz::Input& input) {
  sim::Bytes request{input.Byte()};
  const auto params = input.Bytes(input.Byte() % 60);
  request.insert(request.end(), params.begin(), params.end());
  if (!params.empty()) request.push_back(sim::ch375::AnswerCrc(params.data(), params.size()));
  sim::Bytes block(8, 0);
  block[0] = kWriteRequest;
  block[4] = static_cast<std::uint8_t>(request.size());
  block.insert(block.end(), request.begin(), request.end());
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  sim::cards::M1Card card;
  const bool present = input.Byte() & 1;
  sim::ch375::PlxFirmware firmware([&]() { return present ? &card : nullptr; });
  for (int calls = 0; calls < 12 && !input.Empty(); ++calls) {
    const std::uint8_t shape = input.Byte();
    sim::Bytes block;
    if (shape < 0x80) {
      block = RepairedRequest(input);
    } else if (shape < 0xC0) {
      block = sim::Bytes(8 + 64, 0);
      block[0] = kReadAnswer;
    } else {
      block = input.Bytes(shape % 80);
    }
    const auto back = firmware.Call(block);
    if (back) fuzz::Check(back->size() <= 8 + 64 || back->size() == block.size(), "an answer block past the driver's size");
  }
  return 0;
}
