// The host program around a library: the folder of its executable file, and the
// computer's own speaker.
#pragma once

#include <string>

namespace platform {

// The path of the host program's executable file up to and including its last path
// separator; empty when the platform cannot tell.
std::string HostProgramDirectory();

// Sounds the computer's speaker at `frequencyHz` for `durationMs` and returns when done.
// Windows: the system beep call. Linux has no such call for a user program: a debug line
// stands in for the sound. The platform's success value.
bool SpeakerBeep(unsigned frequencyHz, unsigned durationMs);

}  // namespace platform
