// Test support: private bus folders and the bus variable, as each platform has them.
#pragma once

#include <string>

namespace simtest {

// A new empty folder under the system's temporary folder, its name starting with
// `prefix`; throws when none can be made.
std::string MakePrivateFolder(const std::string& prefix);
// Sets CARDSTATION_VBUS for this process and the programs it starts.
void SetBusVariable(const std::string& folder);
// Whether the bus serves the entry `path`: its socket file on Linux, its .tcp file where
// the bus speaks TCP only (Windows).
bool EntryServed(const std::string& path);

}  // namespace simtest
