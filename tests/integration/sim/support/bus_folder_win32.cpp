/*
 * Gives the test support its temporary folders, environment variables and bus entry check through
 * Win32 calls. Folder names are made here from the process id and a random number, and a clash
 * leads to another attempt.
 */
#include "bus_folder.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace simtest {

std::string MakePrivateFolder(const std::string& prefix) {
  char temp[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathA(sizeof temp, temp);
  // When the buffer is too small the call returns the size it needs, so a length above MAX_PATH
  // means temp holds no path.
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string folder = std::string(temp) + prefix + "-" +
                               std::to_string(::GetCurrentProcessId()) + "-" +
                               std::to_string(random() % 1000000);
    if (::CreateDirectoryA(folder.c_str(), nullptr)) return folder;
    // Only a name already taken is worth another try; other errors would meet the next name too.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a private folder");
}

void SetBusVariable(const std::string& folder) { SetVariable("CARDSTATION_VBUS", folder.c_str()); }

void SetVariable(const std::string& name, const char* value) {
  // Both the process environment and the C runtime's copy, whichever a library reads.
  ::SetEnvironmentVariableA(name.c_str(), value);
  ::_putenv_s(name.c_str(), value != nullptr ? value : "");
}

bool OnPosixShell() { return false; }

bool EntryServed(const std::string& path) { return std::filesystem::exists(path + ".tcp"); }

}  // namespace simtest
