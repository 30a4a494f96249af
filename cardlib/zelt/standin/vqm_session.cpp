#include "cardlib/zelt/standin/vqm_session.h"

#include "readerlink/open_reader.h"

namespace zelt_standin {

Result16 VqmSession::Open() { return readerlink::OpenStationReader(engine, receiver); }

void VqmSession::Close() { readerlink::CloseReader(engine, receiver); }

VqmSession& Session() {
  static VqmSession* const session = new VqmSession(platform::SystemHid());
  return *session;
}

}  // namespace zelt_standin
