/*
 * Runs a shell command through popen, gathers its standard output until the pipe closes, and turns
 * the wait status into an exit code; RunProgram adds quoting and joins standard error.
 */
#include "command_run.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace simtest {

CommandRun RunCommand(const std::string& shellCommand) {
  FILE* pipe = ::popen(shellCommand.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string output;
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

CommandRun RunProgram(const std::string& program, const std::string& arguments) {
  return RunCommand("'" + program + "' " + arguments + " 2>&1");
}

}  // namespace simtest
