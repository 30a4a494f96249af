// Test support: a shell command run to its end, with what it printed.
#pragma once

#include <string>

namespace simtest {

struct CommandRun {
  int exitCode;     // -1 when it could not run or ended on a signal
  std::string out;  // standard output (with standard error where the command joins it)
  std::string err;  // standard error
};

// Standard error is kept apart unless the command itself sends it elsewhere (2>&1).
CommandRun RunCommand(const std::string& shellCommand);
// `program` with `arguments` (quoted as the shell needs them), standard error joined to
// standard output.
CommandRun RunProgram(const std::string& program, const std::string& arguments);

}  // namespace simtest
