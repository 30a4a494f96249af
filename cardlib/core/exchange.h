// One APDU, written as hex text, to the user card or the PSAM, and its answer split into
// data and status word. The one place where the library's card traffic is logged.
#pragma once

#include <string>
#include <string_view>

#include "cardlib/reader_backend.h"

namespace cardlib {

struct CardAnswer {
  std::string data;  // hex, possibly empty
  std::string sw;    // four digits, such as "9000"
};

// Commands longer than 255 bytes are never sent.
inline constexpr std::size_t kMaxApduBytes = 255;

// What the debug channel may show of a command: all of it, or its header with the data as "**".
enum class Shown { kWhole, kHeaderOnly };

// 0, or 4 when the exchange fails or the answer is shorter than a status word.
int ExchangeUserCard(ReaderBackEnd& reader, std::string_view apdu, CardAnswer& answer);
// 0, 4 as above, or 5 when the back end reports an empty PSAM answer.
int ExchangePsam(ReaderBackEnd& reader, std::string_view apdu, CardAnswer& answer,
                 Shown shown = Shown::kWhole);

inline bool Is9000(const CardAnswer& answer) { return answer.sw == "9000"; }

}  // namespace cardlib
