/*
 * Opens, checks and closes the single reader session, whose handle is a running number rather than
 * an address; the shared engine is lent out only while that number matches.
 */
#include "marlex/marlex_session.h"

#include <limits>

#include "readerlink/open_reader.h"
#include "readerlink/result_codes.h"

namespace marlex {

void* SessionRegistry::Open() {
  // Once every value has been given out, no more sessions rather than one handle twice.
  if (open_ || lastHandle_ == std::numeric_limits<std::uintptr_t>::max()) return nullptr;
  auto session = std::make_unique<UsbSession>();
  if (readerlink::OpenStationReader(engine_, session->receiver) != readerlink::code::kOk) {
    // Must run while the receiver still exists, since `session` is destroyed on return.
    readerlink::CloseReader(engine_, session->receiver);
    return nullptr;
  }
  open_ = std::move(session);
  // The first handle is 1, which leaves 0 to mean no session; a failed open uses up no number.
  openHandle_ = ++lastHandle_;
  return reinterpret_cast<void*>(openHandle_);
}

bool SessionRegistry::IsOpenSession(const void* handle) const {
  return open_ && handle != nullptr && reinterpret_cast<std::uintptr_t>(handle) == openHandle_;
}

int SessionRegistry::Close(const void* handle) {
  if (!IsOpenSession(handle)) return 0;
  readerlink::CloseReader(engine_, open_->receiver);
  open_.reset();
  openHandle_ = 0;
  return 1;
}

readerlink::Exchanger* SessionRegistry::LinkFor(const void* handle) {
  return IsOpenSession(handle) ? &engine_ : nullptr;
}

}  // namespace marlex
