/*
 * Builds one command line for the cardstation tool, with the optional --lib-dir ahead of the
 * caller's arguments, and returns its exit code and both output streams.
 */
#include "tool_run.h"

#include <filesystem>

#include "sim_process.h"

namespace readertest {

ToolRun Cardstation(const std::string& args, bool withLibDir) {
  const std::string libDir = std::filesystem::path(CORVEX_PATH).parent_path().string();
  const simtest::CommandRun run = simtest::RunCommand(
      simtest::Quoted(CARDSTATION_PATH) + " " + (withLibDir ? "--lib-dir " + simtest::Quoted(libDir) + " " : "") + args);
  return {run.exitCode, run.out, run.err};
}

}  // namespace readertest
