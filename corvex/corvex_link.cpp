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

}  // namespace corvex
