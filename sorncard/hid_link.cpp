/*
 * Forwards to readerlink's open and close steps with the same engine and receiver pair, so Close
 * ends what Open started.
 */
#include "sorncard/hid_link.h"

#include "readerlink/open_reader.h"

namespace sorncard {

readerlink::ResultCode StationHidLink::Open(std::uint16_t productId) {
  return readerlink::OpenReader(engine_, receiver_, nullptr, readerlink::kReaderVendorId,
                                productId);
}

void StationHidLink::Close() { readerlink::CloseReader(engine_, receiver_); }

bool StationHidLink::IsOpen() { return engine_.Channel().IsOpen(); }

}  // namespace sorncard
