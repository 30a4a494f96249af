// The frame engine fed answer reports by a device on the in-process HID bus, with card
// notifications around them: its result is exactly the frame checks' and, on success, it
// copies exactly the frame's data bytes and nothing past them. (The receiver rests a few
// milliseconds after every report, so this target runs far fewer inputs per second.)
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "fake_hid.h"
#include "fuzz_input.h"
#include "readerlink/frame.h"
#include "readerlink/frame_engine.h"
#include "readerlink/open_reader.h"
#include "readerlink/receiver.h"
#include "readerlink/result_codes.h"

namespace {

namespace rl = readerlink;

class CountingTarget final : public rl::NotificationTarget {
 public:
  void Post(std::uint32_t) override { ++posted; }
  std::atomic<unsigned long> posted{0};
};

// What the device sends for the next request.
struct Script {
  std::mutex mutex;
  std::vector<platform::Report> reports;
};

struct Link {
  Link() : engine(hid, std::chrono::milliseconds(200)) {
    device = hid.AddDevice(0, rl::kReaderVendorId, rl::kReaderProductIds[0],
                           [this](const platform::Report&) {
                             std::lock_guard lock(script.mutex);
                             return script.reports;
                           });
    opened = rl::OpenReader(engine, receiver, &target, rl::kReaderVendorId, rl::kReaderProductIds[0]);
  }
  fakehid::FakeHid hid;
  rl::FrameEngine engine;
  rl::Receiver receiver;
  CountingTarget target;
  Script script;
  int device = 0;
  rl::ResultCode opened = 0xFF;
};

Link& TheLink() {
  static Link* link = new Link;  // lives as long as the process, like a library's engine
  return *link;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t command = input.Byte();
  const std::uint8_t around = input.Byte();
  platform::Report report{};
  const auto bytes = input.Bytes(report.size());
  std::copy(bytes.begin(), bytes.end(), report.begin());

  const rl::ResultCode checked = rl::CheckAnswerFrame(report, command);
  // A notification in the answer's place would only cost the engine its wait.
  if (rl::IsCardNotification(report)) return 0;

  Link& link = TheLink();
  fuzz::Check(link.opened == 0, "the reader on the in-process bus did not open");
  {
    std::lock_guard lock(link.script.mutex);
    link.script.reports.clear();
    if (around & 1) link.script.reports.push_back(fakehid::Raw({0, rl::kCardInsertedReport}));
    link.script.reports.push_back(report);
    if (around & 2) link.script.reports.push_back(fakehid::Raw({0, rl::kCardRemovedReport}));
  }
  auto out = std::make_unique<std::uint8_t[]>(rl::kAnswerDataCapacity);
  std::memset(out.get(), 0xEE, rl::kAnswerDataCapacity);
  std::uint32_t length = 0xEEEEEEEE;
  const std::uint8_t payload[2] = {around, command};
  const rl::ResultCode result = link.engine.Exchange(command, payload, sizeof payload, out.get(), length);
  fuzz::Check(result == checked, "the engine's result differs from the frame checks");
  if (result == 0) {
    fuzz::Check(length == rl::AnswerDataLength(report), "the engine's data length is not the frame's");
    fuzz::Check(std::equal(out.get(), out.get() + length, report.begin() + rl::kAnswerDataOffset),
                "the engine's data are not the frame's");
  } else {
    fuzz::Check(length == 0xEEEEEEEE, "a data length on a failure");
  }
  for (std::size_t i = result == 0 ? length : 0; i < rl::kAnswerDataCapacity; ++i)
    fuzz::Check(out[i] == 0xEE, "bytes past the answer's data");
  return 0;
}
