#include "platform/message_box.h"

#include <string>

#include "platform/debug.h"

namespace platform {

void ShowMessageBox(std::string_view text) {
  std::string line(text);
  line += '\n';
  DebugWrite(line);
}

}  // namespace platform
