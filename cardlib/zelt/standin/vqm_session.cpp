#include "cardlib/zelt/standin/vqm_session.h"

#include <string>

#include "readerlink/result_codes.h"

namespace zelt_standin {
namespace {

// The device's message routine belongs to a test export this library does not have.
void NoMessage(const std::string&) {}

}  // namespace

VqmSession::VqmSession(platform::HidPlatform& hid)
    : link_(hid), device_(state_, link_, NoMessage), reader_(link_.Commands()) {}

Result16 VqmSession::Open() {
  return device_.Probe() == 1 ? readerlink::code::kOk : state_.LastErrorByte;
}

void VqmSession::Close() { device_.Close(); }

VqmSession& Session() {
  static VqmSession* const session = new VqmSession(platform::SystemHid());
  return *session;
}

// Never destroyed: a thread of the host may still be in a call at exit.
platform::CallQueue& Calls() {
  static platform::CallQueue* const calls = new platform::CallQueue;
  return *calls;
}

}  // namespace zelt_standin
