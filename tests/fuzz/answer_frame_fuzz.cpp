// Answer reports as the reader link receives them: the frame checks never accept a frame
// whose data and checksum would run past the report, nor one without echo and status.
#include <algorithm>

#include "fuzz_input.h"
#include "readerlink/frame.h"

namespace rl = readerlink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t command = input.Byte();
  platform::Report report{};
  const auto bytes = input.Bytes(report.size());
  std::copy(bytes.begin(), bytes.end(), report.begin());
  if (rl::CheckAnswerFrame(report, command) == 0) {
    fuzz::Check(report[4] >= 2 && report[6] == command && report[7] == 0, "accepted a frame without echo and status");
    fuzz::Check(rl::kAnswerDataOffset + rl::AnswerDataLength(report) < report.size(),
                "accepted a frame whose data and checksum run past the report");
    fuzz::Check(rl::AnswerDataLength(report) <= rl::kMaxAnswerData, "more data than one answer holds");
  }
  return 0;
}
