// Test support: a shell command run to its end, with what it printed.
#pragma once

#include <string>

namespace simtest {

struct CommandRun {
  int exitCode;     // -1 when it could not run or ended on a signal
  std::string out;  // standard output (with standard error where the command joins it)
  std::string err;  // standard error
};

// Standard error is kept apart unless the command itself sends it elsewhere (2>&1). On
// Linux the line goes to the shell; on Windows it is the process's command line as it
// stands, but for a trailing " 2>&1", which joins standard error there too.
CommandRun RunCommand(const std::string& shellCommand);
// `program` with `arguments` (quoted as the command line needs them), standard error
// joined to standard output.
CommandRun RunProgram(const std::string& program, const std::string& arguments);
// `word` as one argument of such a command line.
std::string Quoted(const std::string& word);

}  // namespace simtest
