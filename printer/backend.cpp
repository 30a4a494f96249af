/*
 * Chooses between the platform's backends and replacements, separately for spooler and registry.
 * Replacements are not owned and must outlive their use here.
 */
#include "printer/backend.h"

namespace printer {
namespace {
platform::Spooler* g_spooler = nullptr;
platform::Registry* g_registry = nullptr;
}  // namespace

platform::Spooler& Spooler() { return g_spooler != nullptr ? *g_spooler : platform::SystemSpooler(); }

platform::Registry& Registry() {
  return g_registry != nullptr ? *g_registry : platform::SystemRegistry();
}

void UseBackend(platform::Spooler* spooler, platform::Registry* registry) {
  g_spooler = spooler;
  g_registry = registry;
}

}  // namespace printer
