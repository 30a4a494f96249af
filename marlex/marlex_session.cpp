#include "marlex/marlex_session.h"

#include "readerlink/open_reader.h"
#include "readerlink/result_codes.h"

namespace marlex {

UsbSession* SessionRegistry::Open() {
  if (open_) return nullptr;
  auto session = std::make_unique<UsbSession>();
  if (readerlink::OpenStationReader(engine_, session->receiver) != readerlink::code::kOk) {
    readerlink::CloseReader(engine_, session->receiver);
    return nullptr;
  }
  open_ = std::move(session);
  return open_.get();
}

int SessionRegistry::Close(const void* handle) {
  if (handle == nullptr || handle != open_.get()) return 0;
  readerlink::CloseReader(engine_, open_->receiver);
  open_.reset();
  return 1;
}

readerlink::Exchanger* SessionRegistry::LinkFor(const void* handle) {
  if (handle == nullptr || handle != open_.get()) return nullptr;
  return &engine_;
}

}  // namespace marlex
