// The tool's commands. Each takes the words after its own name and returns the exit code.
#pragma once

#include <string>
#include <vector>

namespace cardstation {

using Words = std::vector<std::string>;

int RunReaders(const Words& args);
int RunProbe(const Words& args);
int RunBeep(const Words& args);
int RunLed(const Words& args);
int RunM1(const Words& args);
int RunApdu(const Words& args);
int RunDemo(const Words& args);

}  // namespace cardstation
