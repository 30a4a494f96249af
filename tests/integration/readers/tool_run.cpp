#include "tool_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace readertest {

ToolRun Cardstation(const std::string& args, bool withLibDir) {
  const std::string libDir = std::filesystem::path(CORVEX_PATH).parent_path().string();
  const std::string errFile =
      (std::filesystem::temp_directory_path() / ("cs-tool-" + std::to_string(::getpid()) + ".err")).string();
  const std::string command = std::string("'") + CARDSTATION_PATH + "' " +
                              (withLibDir ? "--lib-dir '" + libDir + "' " : "") + args + " 2>'" +
                              errFile + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, "", ""};
  ToolRun run{-1, "", ""};
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) run.out += buffer.data();
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::filesystem::remove(errFile);
  return run;
}

}  // namespace readertest
