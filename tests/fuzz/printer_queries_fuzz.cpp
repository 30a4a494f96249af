// Numbers out of the printer's query answers: any text gives a number in range, a number
// written out reads back as itself, and a cleaning answer is only complete with all its
// markers.
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "printer/status/queries_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t shape = input.Byte();
  const std::string text = input.Text(input.Left());

  printer::ParseDecimal(text);
  const std::int32_t hex = printer::ParseHex4(text);
  fuzz::Check(hex >= 0 && hex <= 0xFFFF, "four hex digits out of range");

  // A number written out, with the answer's text after it, reads back as itself.
  std::int32_t number = 0;
  for (std::size_t i = 0; i < 4 && i < size; ++i) number = static_cast<std::int32_t>((static_cast<std::uint32_t>(number) << 8) | data[i]);
  const std::string written = std::string(shape & 1 ? " \t" : "") + std::to_string(number) +
                              (text.empty() || (text[0] >= '0' && text[0] <= '9') ? "" : text);
  fuzz::Check(printer::ParseDecimal(written) == number, "a written number reads back differently");

  const std::optional<std::int32_t> fixed =
      shape & 2 ? std::optional<std::int32_t>(5) : std::nullopt;
  const auto cleaning = printer::ParseCleaningAnswer(text, fixed);
  const bool complete = text.find("imp:") != std::string::npos && text.find("Prn:") != std::string::npos &&
                        (fixed || text.find("pass:") != std::string::npos);
  fuzz::Check(cleaning.has_value() == complete, "a cleaning answer judged complete wrongly");
  if (cleaning && fixed) fuzz::Check(cleaning->passCount == 5, "the fixed pass count not kept");
  return 0;
}
