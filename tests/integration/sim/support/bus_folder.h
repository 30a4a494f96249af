// Test support: private bus folders and the bus variable, as each platform has them.
#pragma once

#include <string>

namespace simtest {

// A new empty folder under the system's temporary folder, its name starting with
// `prefix`; throws when none can be made.
std::string MakePrivateFolder(const std::string& prefix);
// Sets CARDSTATION_VBUS for this process and the programs it starts.
void SetBusVariable(const std::string& folder);
// Sets the environment variable `name` likewise, or removes it when `value` is null.
void SetVariable(const std::string& name, const char* value);
// Whether the test programs run with a POSIX shell and tools (script(1), Linux paths).
bool OnPosixShell();
// Whether the bus serves the entry `path`: its socket file on Linux, its .tcp file where
// the bus speaks TCP only (Windows).
bool EntryServed(const std::string& path);

}  // namespace simtest
