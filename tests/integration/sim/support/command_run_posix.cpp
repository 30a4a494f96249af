/*
 * Runs shell commands with popen, taking standard output from the pipe and standard error from a
 * temporary file. With only one pipe to drain, a command that prints much on both cannot block on
 * the other.
 */
#include "command_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace simtest {

CommandRun RunCommand(const std::string& shellCommand) {
  static std::atomic<unsigned> serial{0};
  // Process id and serial together keep the names of concurrent runs apart.
  const auto errFile = std::filesystem::temp_directory_path() /
                       ("cs-command-" + std::to_string(::getpid()) + "-" +
                        std::to_string(serial++) + ".err");
  CommandRun run{-1, "", ""};
  // The group's own redirection comes first, so a 2>&1 inside the command still wins.
  const std::string line = "{ " + shellCommand + "\n} 2>'" + errFile.string() + "'";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) run.out += buffer.data();
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read only after pclose has waited for the shell, so what the command wrote is there.
  std::ifstream err(errFile);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::error_code ec;
  std::filesystem::remove(errFile, ec);
  return run;
}

CommandRun RunProgram(const std::string& program, const std::string& arguments) {
  return RunCommand(Quoted(program) + " " + arguments + " 2>&1");
}

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  // A quote closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace simtest
