/*
 * Gives the test support its temporary folders, environment variables and bus entry check through
 * POSIX calls. SetBusVariable goes through SetVariable, which replaces an existing value.
 */
#include "bus_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace simtest {

std::string MakePrivateFolder(const std::string& prefix) {
  // Under /tmp, whatever TMPDIR says: socket paths must stay short.
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp writes the name it chose over the six X characters in place, so pattern is then the
  // real path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void SetBusVariable(const std::string& folder) { SetVariable("CARDSTATION_VBUS", folder.c_str()); }

void SetVariable(const std::string& name, const char* value) {
  if (value != nullptr) {
    ::setenv(name.c_str(), value, 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

bool OnPosixShell() { return true; }

bool EntryServed(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace simtest
