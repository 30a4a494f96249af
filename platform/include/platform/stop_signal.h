// For a program that serves until it is told to stop: SIGTERM or SIGINT on POSIX;
// Ctrl+C, Ctrl+Break or closing the console window on Windows; or RequestStop().
#pragma once

#include <string>

namespace platform {

// Call first in main, before any thread starts: from then on the stop signals go to
// WaitForStop alone (and a write to a closed pipe or socket never kills the process).
void PrepareForStop();
// Blocks until a stop came; what it was, for the log.
std::string WaitForStop();
// Ends WaitForStop from any thread.
void RequestStop();

}  // namespace platform
