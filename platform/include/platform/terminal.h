// Whether a standard stream is a terminal, for output meant only for a person watching.
#pragma once

namespace platform {

enum class StandardStream { Output, Error };

// True when `stream` is a terminal (a console window on Windows), false when it goes to
// a file or a pipe.
bool IsTerminal(StandardStream stream);

}  // namespace platform
