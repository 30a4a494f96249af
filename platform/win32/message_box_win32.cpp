/*
 * Shows text in a modal box, blocking until it is dismissed.
 */
#include "platform/message_box.h"

#include <windows.h>

#include <string>

namespace platform {

void ShowMessageBox(std::string_view text) {
  const std::string line(text);
  MessageBoxA(nullptr, line.c_str(), "", MB_OK);
}

}  // namespace platform
