// The platform-neutral part of the simulator test support: frames, hex and waiting.
#include "sim_process.h"

#include <filesystem>
#include <thread>

namespace simtest {

// The condition is tested before the clock, so it runs at least once even with a zero timeout.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

SimProcess::SimProcess(std::vector<std::string> extraArgs) : bus_(MakePrivateFolder("cs-sim")) {
  Launch(extraArgs);
}

SimProcess::SimProcess(std::vector<std::string> extraArgs, std::string busDir)
    : bus_(std::move(busDir)), ownsBus_(false) {
  Launch(extraArgs);
}

SimProcess::~SimProcess() {
  // The simulator must have ended before its folder is removed, or it could still be using the
  // entries there.
  Stop();
  std::error_code ec;
  if (ownsBus_) std::filesystem::remove_all(bus_, ec);
}

std::string SimProcess::HidPath(const char* product) const {
  return bus_ + "/hid/1234_" + product;
}

std::optional<Report> HidConnection::Exchange(std::uint8_t command, const Bytes& payload) {
  if (!Send(RequestFrame(command, payload))) return std::nullopt;
  // Notifications (0xC7 and 0xC8 in byte 1) are skipped. The receive timeout starts anew for each
  // report, so it does not bound the whole exchange.
  for (;;) {
    auto report = Receive();
    if (!report || ((*report)[1] != 0xC7 && (*report)[1] != 0xC8)) return report;
  }
}

// Builds the frame from byte 1, leaving byte 0 zero. The payload may have at most 57 bytes: the
// checksum follows it and must still fit at index 64. Command 0x02 with payload 01 00 gives length
// 3, its complement 0xFC, and checksum 0x03 at byte 9.
Report RequestFrame(std::uint8_t command, const Bytes& payload) {
  Report report{};
  report[1] = 0xA2;
  report[2] = 0x13;
  report[3] = 0xB4;
  const auto length = static_cast<std::uint8_t>(payload.size() + 1);
  report[4] = length;
  report[5] = static_cast<std::uint8_t>(~length);
  report[6] = command;
  unsigned sum = command;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    report[7 + i] = payload[i];
    sum += payload[i];
  }
  report[7 + payload.size()] = static_cast<std::uint8_t>(sum);
  return report;
}

Bytes AnswerData(const Report& answer) {
  const std::size_t c = answer[4];
  // The count covers bytes 6 and 7 as well as the data, so 2 means no data; at 58 the checksum
  // falls on byte 64, the last of the report.
  if (c < 2 || c > 58) return {};
  return Bytes(answer.begin() + 8, answer.begin() + 6 + static_cast<std::ptrdiff_t>(c));
}

bool AnswerChecks(const Report& answer) {
  const std::size_t c = answer[4];
  if (answer[1] != 0xA2 || answer[2] != 0x13 || answer[3] != 0xB4) return false;
  // The range test must come before the sum, since c decides how far into the report the loop and
  // the checksum lookup reach.
  if (answer[5] != static_cast<std::uint8_t>(~answer[4]) || c < 2 || c > 58) return false;
  unsigned sum = 0;
  for (std::size_t i = 6; i < 6 + c; ++i) sum += answer[i];
  return static_cast<std::uint8_t>(sum) == answer[6 + c];
}

Bytes Hex(const std::string& text) {
  Bytes bytes;
  // Takes two digits at a time and ignores a last odd one: 0a1 gives the single byte 0x0A. stoul
  // throws on a pair that does not start as a number.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (auto b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

}  // namespace simtest
