/*
 * Finds the printer type by searching two answers for known model codes: the options reply first,
 * then the device ID if the first held no match. Each search is limited to the families expected
 * in that answer. A failed query ends detection at once with 61, without trying the other source.
 */
#include "printer/session/detection.h"

#include "printer/session/printer_types.h"

namespace printer {
namespace {

// The first model of `family` (in table order) whose code occurs in `text`.
const PrinterModel* FirstCodeIn(std::string_view text, bool (*wanted)(Family)) {
  // Table order decides, not position: a text with "412" ahead of "303" still gives the row of
  // 303.
  for (const PrinterModel& model : PrinterModels())
    if (wanted(model.family) && text.find(model.code) != std::string_view::npos) return &model;
  return nullptr;
}

bool InOptionsReply(Family family) { return family != Family::SeriesC; }
bool InDeviceId(Family family) { return family == Family::SeriesC; }

}  // namespace

Detection DetectPrinterType(PrinterHandle handle) {
  Detection result;
  const auto options = CommandText::Format("\033V\r", {});
  const QueryResult optionsReply = CommandQuery(handle, options->StandardName(), kDetectionReplySize);
  if (optionsReply.status != platform::kSpoolSuccess) {
    result.code = code::kOpenFailed;
    return result;
  }
  if (const PrinterModel* model = FirstCodeIn(ReplyText(optionsReply.reply), InOptionsReply)) {
    result.type = model->type;
    return result;
  }

  const QueryResult deviceId = CommandQuery(handle, u"GETDEVICEID", kDetectionReplySize);
  if (deviceId.status != platform::kSpoolSuccess) {
    result.code = code::kOpenFailed;
    return result;
  }
  // An IEEE 1284 device ID: two length bytes, then the text.
  if (deviceId.reply.size() > 2) {
    // The length bytes must go first: a zero among them, as in 00 50, would make ReplyText stop
    // before the text.
    const std::vector<std::uint8_t> body(deviceId.reply.begin() + 2, deviceId.reply.end());
    if (const PrinterModel* model = FirstCodeIn(ReplyText(body), InDeviceId)) {
      result.type = model->type;
      return result;
    }
  }
  result.code = code::kNotForType;
  return result;
}

}  // namespace printer
