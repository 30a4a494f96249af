#include "corvex/corvex_link.h"

#include "platform/hid.h"

namespace corvex {

// Never destroyed: a receiver thread may still run when the process ends, and must not
// find its engine gone under it.
CorvexSession& Session() {
  static CorvexSession* const session = new CorvexSession(platform::SystemHid());
  return *session;
}

readerlink::Exchanger& Link() { return Session().engine; }

// Never destroyed either: a thread of the host may still be in a call at exit.
platform::CallQueue& Calls() {
  static platform::CallQueue* const calls = new platform::CallQueue;
  return *calls;
}

}  // namespace corvex
