/*
 * Asks the printer for its status and turns the answer into one number. ReadPrinterStatus resolves
 * the queue to a device path, opens it, writes the fixed request and reads a single answer, which
 * DecodeStatusAnswer interprets by its first byte. Every step that fails returns the untouched
 * reading, so callers see answered false.
 */
#include "printer/status/status_channel.h"

#include <string_view>

#include "platform/debug.h"
#include "printer/session/reply_errors.h"
#include "printer/status/queries_parse.h"
#include "printer/status/status_device.h"

namespace printer {
namespace {

constexpr std::uint8_t kStatusRequest[] = {0x1B, 'E', ' ', '2', '\r'};
constexpr std::size_t kStatusAnswerCapacity = 1024;
constexpr std::uint8_t kNumberFollows = 0x15;
constexpr std::uint8_t kErrorTextFollows = 0x10;

// The answer from byte `from` up to its first zero byte, or to its end when it has none. The view
// points into `answer`, which must outlive it.
std::string_view AnswerText(const std::vector<std::uint8_t>& answer, std::size_t from) {
  std::string_view text(reinterpret_cast<const char*>(answer.data()), answer.size());
  text.remove_prefix(from < text.size() ? from : text.size());
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::int32_t DecodeStatusAnswer(const std::vector<std::uint8_t>& answer) {
  if (answer.empty()) return 0;
  if (answer[0] == kNumberFollows) return ParseDecimal(AnswerText(answer, 1));
  // The text keeps its 0x10 lead byte here, whereas 0x15 '1' '2' 0 hands ParseDecimal just "12".
  if (answer[0] == kErrorTextFollows) return ReplyErrorCode(AnswerText(answer, 0));
  return 0;
}

StatusReading ReadPrinterStatus(platform::UsbPrintPlatform& usbPrint, platform::Registry& registry,
                                const std::string& queue) {
  StatusReading reading;
  if (queue.empty()) return reading;
  const auto path = FindUsbPrinterPath(usbPrint, registry, queue);
  if (!path) return reading;
  const auto device = usbPrint.Open(*path);
  if (!device) return reading;
  platform::DebugHex("status >", kStatusRequest, sizeof(kStatusRequest));
  if (!device->Write(kStatusRequest, sizeof(kStatusRequest))) return reading;
  std::vector<std::uint8_t> answer;
  if (!device->Read(answer, kStatusAnswerCapacity, platform::kUsbPrintReadLimit)) return reading;
  platform::DebugHex("status <", answer.data(), answer.size());
  // Status 0 also stands for an answer that carries no status; this flag tells it from no answer.
  reading.answered = true;
  reading.status = DecodeStatusAnswer(answer);
  return reading;
}

}  // namespace printer
