// Runs the cardstation tool built in this tree, as a technician would from a shell.
#pragma once

#include <string>

namespace readertest {

struct ToolRun {
  int exitCode;
  std::string out;  // standard output
  std::string err;  // standard error
  std::string output() const { return out + err; }
};

// `args` is command-line text after the program name (simtest::Quoted quotes a word). With `withLibDir` the tool is pointed at
// the libraries of this build tree.
ToolRun Cardstation(const std::string& args, bool withLibDir = true);

}  // namespace readertest
