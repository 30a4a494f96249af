/*
 * Builds the printer's parameter commands and converts the answers to text, numbers or cleaning
 * values. Each call makes at most one standard send and passes on a nonzero code with its value
 * left empty or zero. The printer type matters only for the cleaning commands, where the caller
 * supplies it.
 */
#include "printer/status/queries_text.h"

#include <algorithm>
#include <cstring>

#include "printer/session/printer_types.h"

namespace printer {
namespace {

constexpr std::int32_t kOpParamMax = 23;
constexpr std::int32_t kSeriesAPassCount = 5;

// The count covers the whole reply, the text only the part before the first zero: bytes 41 42 00
// 00 give "AB" and 4. On an error code both stay empty, even if the printer sent a text.
TextAnswer TextQuery(PrinterHandle handle, std::string_view templ,
                     std::initializer_list<FormatArg> args = {}) {
  SendResult sent = SendCommand(handle, templ, args);
  TextAnswer answer;
  answer.code = sent.code;
  if (sent.code != code::kOk) return answer;
  answer.text = std::string(ReplyText(sent.reply));
  answer.count = static_cast<std::uint32_t>(sent.reply.size());
  return answer;
}

}  // namespace

TextAnswer QueryPrinterOptions(PrinterHandle handle) { return TextQuery(handle, "\033V\r"); }

// The doubled percent sign is the template's escape, so the printer receives a single one.
TextAnswer QueryPrinterSerialNumber(PrinterHandle handle) {
  return TextQuery(handle, "\033%%SERIE\r");
}

TextAnswer QueryPrintHeadSerialNumber(PrinterHandle handle) {
  return TextQuery(handle, "\033%%HEAD\r");
}

TextAnswer QueryOpParam(PrinterHandle handle, std::int32_t parameter) {
  // 24 is refused here, while 0 and negative numbers fall through to the form without a number.
  if (parameter > kOpParamMax) return {code::kBadArgument, {}, 0};
  if (parameter <= 0) return TextQuery(handle, "\033!V\r");
  return TextQuery(handle, "\033!V %d\r", {std::int64_t{parameter}});
}

NumberAnswer QueryPrintCount(PrinterHandle handle) {
  const SendResult sent = SendCommand(handle, "\033!CC\r");
  if (sent.code != code::kOk) return {sent.code, 0};
  return {code::kOk, ParseDecimal(ReplyText(sent.reply))};
}

NumberAnswer QueryChecksum(PrinterHandle handle) {
  const SendResult sent = SendCommand(handle, "\033CHECK\r");
  if (sent.code != code::kOk) return {sent.code, 0};
  return {code::kOk, ParseHex4(ReplyText(sent.reply))};
}

// SeriesA takes one value, so `second` is ignored for it; any other type, even an unknown one,
// gets both.
std::int32_t SetCleaningParams(PrinterHandle handle, std::int32_t type, std::int32_t first,
                               std::int32_t second) {
  if (IsFamily(type, Family::SeriesA))
    return SendCommand(handle, "\033CLNCARD %d\r", {std::int64_t{first}}).code;
  return SendCommand(handle, "\033CLNCARD %d %d\r", {std::int64_t{first}, std::int64_t{second}})
      .code;
}

CleaningAnswer QueryCleaningParams(PrinterHandle handle, std::int32_t type) {
  const SendResult sent = SendCommand(handle, "\033%%CLN\r");
  if (sent.code != code::kOk) return {sent.code, {}};
  // With the fixed count set, a SeriesA answer without "pass:" is still accepted; for other types
  // it ends in 63.
  const std::optional<std::int32_t> fixedPass =
      IsFamily(type, Family::SeriesA) ? std::optional<std::int32_t>(kSeriesAPassCount) : std::nullopt;
  const auto params = ParseCleaningAnswer(ReplyText(sent.reply), fixedPass);
  if (!params) return {code::kNoAnswer, {}};
  return {code::kOk, *params};
}

// The buffer must hold 1024 bytes, though only the text and its zero are written; the bytes after
// them keep their old content.
void CopyTextAnswer(const TextAnswer& answer, char* buffer1024) {
  const std::size_t length = std::min<std::size_t>(answer.text.size(), kReplyBufferSize - 1);
  std::memcpy(buffer1024, answer.text.data(), length);
  buffer1024[length] = '\0';
}

}  // namespace printer
