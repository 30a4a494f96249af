// Spooler value names as the simulated printers' port receives them from any client:
// decoded into the printer command, then run by the printer's command language on each
// kind of printer, and drawn as device-context text.
#include "fuzz_input.h"
#include "printer/printer_commands.h"
#include "printer/printer_models.h"
#include "printer/printer_state.h"
#include "printer/value_name.h"

namespace sp = sim::printer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const auto models = sp::AllModels();
  const sp::PrinterModel& model = models[input.Byte() % models.size()];
  const auto message = input.Rest();
  const auto decoded = sp::DecodeValueName(message);
  fuzz::Check(decoded.has_value() == (message.size() % 2 == 0), "a name judged by anything but its length");
  sp::PrinterState state(model, 1);
  if (decoded) {
    sp::ExecuteCommand(state, decoded->bytes, decoded->encoding == sp::NameEncoding::Converted);
    sp::ExecuteCommand(state, decoded->bytes, true);
    sp::DrawText(state, 0, 0, decoded->bytes);
    sp::Escaped(decoded->bytes);
  }
  return 0;
}
