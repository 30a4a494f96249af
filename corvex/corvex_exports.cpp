// Corvex's session exports. The reader link is not wired in yet: every request reports
// the reader as not open.
#include "Corvex.h"
#include "corvex/corvex_link.h"
#include "readerlink/result_codes.h"

namespace corvex {
namespace {
class ClosedLink final : public readerlink::Exchanger {
 public:
  readerlink::ResultCode Exchange(std::uint8_t, const std::uint8_t*, std::size_t, std::uint8_t*,
                                  std::uint32_t&) override {
    return readerlink::code::kNotOpen;
  }
};
}  // namespace

readerlink::Exchanger& Link() {
  static ClosedLink link;
  return link;
}
}  // namespace corvex

extern "C" int STATION_CALL M1_Config(void) { return 0; }
