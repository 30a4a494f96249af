// Request reports as the simulated reader's firmware receives them from any client on
// the bus. Raw reports test the frame parsing; repaired ones (header, length and
// checksum made right) reach every command behind it. With no fault set, whatever the
// firmware sends back is a notification or a well-formed answer frame.
#include "fuzz_input.h"
#include "reader/firmware.h"

namespace {

namespace sr = sim::reader;

sr::Report Repaired(fuzz::Input& input) {
  sr::Report report{};
  const std::size_t payload = input.Byte() % (sr::kMaxRequestPayload + 1);
  const std::uint8_t command = input.Byte();
  const auto bytes = input.Bytes(payload);
  std::copy(std::begin(sr::kHeader), std::end(sr::kHeader), report.begin() + 1);
  const auto length = static_cast<std::uint8_t>(bytes.size() + 1);
  report[4] = length;
  report[5] = static_cast<std::uint8_t>(~length);
  report[6] = command;
  std::copy(bytes.begin(), bytes.end(), report.begin() + 7);
  report[6 + length] = sr::Checksum(&report[6], length);
  return report;
}

void CheckOutgoing(const sr::Report& report) {
  if (report[1] == sr::kCardInserted || report[1] == sr::kCardRemoved) return;
  fuzz::Check(std::equal(std::begin(sr::kHeader), std::end(sr::kHeader), report.begin() + 1),
              "an answer without the header");
  const std::uint8_t length = report[4];
  fuzz::Check(report[5] == static_cast<std::uint8_t>(~length), "an answer with a wrong length check");
  fuzz::Check(length >= 2 && 6u + length < sr::kReportSize, "an answer length past the report");
  fuzz::Check(sr::Checksum(&report[6], length) == report[6 + length], "an answer with a wrong checksum");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  sr::Firmware firmware(0x5678);
  for (int frames = 0; frames < 16 && !input.Empty(); ++frames) {
    sr::Report report{};
    if (input.Byte() & 1) {
      report = Repaired(input);
    } else {
      const auto bytes = input.Bytes(sr::kReportSize);
      std::copy(bytes.begin(), bytes.end(), report.begin());
    }
    for (const sr::Outgoing& out : firmware.Handle(report)) CheckOutgoing(out.report);
  }
  return 0;
}
