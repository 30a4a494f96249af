/*
 * Passes the text to DebugLine; no window opens.
 */
#include "platform/message_box.h"

#include "platform/debug.h"

namespace platform {

void ShowMessageBox(std::string_view text) { DebugLine(text); }

}  // namespace platform
