#include "marlex/marlex_session.h"

namespace marlex {

// Never destroyed: an application that ends without closing its session must not have
// the engine taken from under the session's receiver thread.
SessionRegistry& Registry() {
  static SessionRegistry* const registry = new SessionRegistry(platform::SystemHid());
  return *registry;
}

}  // namespace marlex
