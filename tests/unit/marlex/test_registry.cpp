/*
 * Gives the session registry one fake HID bus, both built on first use and then shared.
 */
#include "marlex/marlex_session.h"
#include "test_registry.h"

namespace marlex_test {
fakehid::FakeHid& Bus() {
  static fakehid::FakeHid bus;
  return bus;
}
}  // namespace marlex_test

namespace marlex {
SessionRegistry& Registry() {
  static SessionRegistry registry(marlex_test::Bus());
  return registry;
}
}  // namespace marlex
