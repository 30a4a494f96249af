// A modal notice for the user: a message box with an OK button on Windows, returning when
// it is closed. Where there is no desktop (Linux) the text goes to the debug output
// instead, so the caller never waits.
#pragma once

#include <string_view>

namespace platform {

void ShowMessageBox(std::string_view text);

}  // namespace platform
