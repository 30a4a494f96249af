// The command transport: every printer command is the *name* of a spooler data query;
// the port-side software hands it to the printer and returns the printer's answer as the
// value's data. The value the spooler keeps is deleted after each query so the next
// identical command reaches the printer again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler.h"
#include "printer/session/command_text.h"
#include "printer/session/reply_errors.h"
#include "printer/session/result_codes.h"

namespace printer {

using PrinterHandle = platform::PrinterHandle;

constexpr std::uint32_t kReplyBufferSize = 1024;
constexpr std::uint32_t kDetectionReplySize = 255;

struct QueryResult {
  std::uint32_t status = 0;         // the spooler's status; nonzero means no answer
  std::vector<std::uint8_t> reply;  // the first `needed` bytes of the reply buffer
};

// One spooler query with `name` as the value name into a reply buffer of `capacity`
// bytes, followed by ClearCachedReply whatever the outcome. Logs the traffic.
QueryResult CommandQuery(PrinterHandle handle, const std::u16string& name, std::uint32_t capacity);

// Deletes the value `name` from the queue's PrinterDriverData key. Reports nothing.
void ClearCachedReply(PrinterHandle handle, const std::u16string& name);

// The reply's text: its bytes up to the first zero byte.
std::string_view ReplyText(const std::vector<std::uint8_t>& reply);

struct SendResult {
  std::int32_t code = code::kOk;
  std::vector<std::uint8_t> reply;  // the answer's bytes when the query succeeded
};

// The standard send of a name: query into a 1024-byte reply, 63 when the spooler query
// failed, otherwise ReplyErrorCode of the reply.
SendResult SendName(PrinterHandle handle, const std::u16string& name);

// Formats `templ` into the command buffer and does the standard send; 10 with nothing
// sent when the command does not fit.
SendResult SendCommand(PrinterHandle handle, std::string_view templ,
                       std::initializer_list<FormatArg> args = {});

// The calling shape of the exports: nothing happens without a result pointer; 0 is stored
// first, then the body's code; 1 is returned exactly when that code is 0. A failure
// thrown inside the body is reported as `fallback`.
template <typename Body>
int ExportCall(std::int32_t* result, std::int32_t fallback, Body&& body) noexcept {
  if (result == nullptr) return 0;
  *result = code::kOk;
  std::int32_t outcome = fallback;
  try {
    outcome = body();
  } catch (...) {
    outcome = fallback;
  }
  *result = outcome;
  return outcome == code::kOk ? 1 : 0;
}

}  // namespace printer
