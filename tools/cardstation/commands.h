// The tool's commands. Each takes the words after its own name and returns the exit code.
#pragma once

#include <string>
#include <vector>

namespace cardstation {

using Words = std::vector<std::string>;

int RunProbe(const Words& args);
int RunBeep(const Words& args);
int RunLed(const Words& args);
int RunM1(const Words& args);
int RunApdu(const Words& args);
int RunDemo(const Words& args);
int RunCpu(const Words& args);
// Through SORNCard: probe, beep and m1 scan with --library sorncard; bit ranges; keys.
int RunSornProbe(const Words& args);
int RunSornBeep(const Words& args);
int RunSornM1(const Words& args);
int RunBits(const Words& args);
int RunKeys(const Words& args);
int RunKeyFile(const Words& args);

}  // namespace cardstation
