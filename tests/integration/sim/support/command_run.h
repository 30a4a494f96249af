// Test support: a shell command run to its end, with what it printed.
#pragma once

#include <string>

namespace simtest {

struct CommandRun {
  int exitCode;        // -1 when it could not run or ended on a signal
  std::string output;  // what it wrote to standard output (add 2>&1 for errors too)
};

CommandRun RunCommand(const std::string& shellCommand);
// `program` with `arguments` (quoted as the shell needs them), standard error joined to
// standard output.
CommandRun RunProgram(const std::string& program, const std::string& arguments);

}  // namespace simtest
