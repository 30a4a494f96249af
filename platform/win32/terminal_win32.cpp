/*
 * Reports whether standard output or standard error is a character device.
 */
#include <io.h>

#include <cstdio>

#include "platform/terminal.h"

namespace platform {

bool IsTerminal(StandardStream stream) {
  return _isatty(_fileno(stream == StandardStream::Output ? stdout : stderr)) != 0;
}

}  // namespace platform
