// station-sim's command line: help and version, argument errors, and the ctl client of
// the control socket, one command or a stream of them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim_process.h"

namespace {

struct Case {
  std::string args;
  int exitCode;
  const char* out;  // found in standard output
  const char* err;  // found in standard error ("" for nothing at all)
};

void Check(const Case& c) {
  SCOPED_TRACE(c.args);
  const simtest::CommandRun run = simtest::RunCommand(simtest::SimProgram() + " " + c.args);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  if (*c.err == '\0') {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

TEST(SimCommandLine, HelpVersionAndErrors) {
  const Case cases[] = {
      {"--help", 0, "usage: station-sim --bus DIR [--product 5678|5689]", ""},
      {"-h", 0, "station-sim ctl [--bus DIR] [COMMAND ...]", ""},
      {"ctl --help", 0, "station-sim ctl [--bus DIR] [COMMAND ...]", ""},
      {"--version", 0, "station-sim " CARDSTATION_VERSION "\n", ""},
      {"", 2, "", "--bus DIR is required"},
      {"--bus /tmp/x --product 1234", 2, "", "--product must be 5678 or 5689, not 1234"},
      {"--bus=/tmp/x --product=", 2, "", "--product must be 5678 or 5689, not "},
      {"--bus", 2, "", "--bus needs a value"},
      {"--bus /tmp/x --colour red", 2, "", "unknown argument --colour"},
      {"ctl --bus /nonexistent/bus ping", 3, "", "cannot connect to /nonexistent/bus/control"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(SimCommandLine, CtlTalksToTheControlSocket) {
  simtest::SimProcess sim;
  const std::string bus = "'" + sim.Bus() + "'";
  const Case cases[] = {
      {"ctl --bus " + bus + " ping", 0, "ok pong\n", ""},
      {"ctl --bus=" + bus + " m1 serial", 0, "ok 4a3b2c1d\n", ""},
      {"ctl --bus " + bus + " m1 block 64", 1, "error ", ""},
      {"ctl --bus " + bus + " reader unplug", 0, "ok", ""},
  };
  for (const Case& c : cases) Check(c);
  EXPECT_NE(sim.Control("status").find("reader=unplugged"), std::string::npos);

  // Standard input, one command a line, the bus from the environment; the worst answer
  // decides the exit code.
  const simtest::CommandRun run = simtest::RunCommand(
      "printf 'reader plug\\n\\nm1 block 99\\nping\\n' | CARDSTATION_VBUS=" + bus + " " +
      simtest::SimProgram() + " ctl");
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(run.out.substr(0, 11), "ok plugged\n") << run.out;
  EXPECT_NE(run.out.find("\nerror "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nok pong\n"), std::string::npos) << run.out;
  EXPECT_NE(sim.Control("status").find("reader=plugged"), std::string::npos);
}

}  // namespace
