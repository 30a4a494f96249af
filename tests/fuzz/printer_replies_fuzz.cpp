// The printer's replies as the library decodes them: the error text table and the status
// device's answer. A code found means its text is in the reply; a status answer is read
// only up to its first zero byte.
#include <algorithm>
#include <string_view>

#include "fuzz_input.h"
#include "printer/session/reply_errors.h"
#include "printer/status/status_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const std::int32_t code = printer::ReplyErrorCode(reply);
  if (code != 0) {
    bool named = false;
    for (const printer::ReplyErrorRow& row : printer::ReplyErrorTable())
      if (row.code == code && reply.find(row.text) != std::string_view::npos) named = true;
    fuzz::Check(named, "an error code whose text is not in the reply");
  }

  const std::vector<std::uint8_t> answer(data, data + size);
  const std::int32_t status = printer::DecodeStatusAnswer(answer);
  if (size == 0 || (data[0] != 0x15 && data[0] != 0x10)) fuzz::Check(status == 0, "a status from no status answer");
  // Whatever follows the first zero byte is not part of the answer.
  std::vector<std::uint8_t> padded = answer;
  padded.push_back(0);
  padded.insert(padded.end(), {'1', '2', 'T', 'E', 'M', 'P', 'E', 'R', 'A', 'T', 'U', 'R', 'E'});
  if (std::find(answer.begin(), answer.end(), 0) != answer.end() || size == 0)
    fuzz::Check(printer::DecodeStatusAnswer(padded) == status, "bytes past the zero byte read");
  return 0;
}
