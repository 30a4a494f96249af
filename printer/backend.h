// The spooler and registry the library talks to: the platform's, unless a test has put
// its own in place.
#pragma once

#include "platform/registry.h"
#include "platform/spooler.h"

namespace printer {

platform::Spooler& Spooler();
platform::Registry& Registry();

// For tests: replaces the platform's spooler and registry until called with nulls.
void UseBackend(platform::Spooler* spooler, platform::Registry* registry);

}  // namespace printer
