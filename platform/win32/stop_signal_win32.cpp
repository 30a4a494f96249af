#include "platform/stop_signal.h"

#include <windows.h>

#include <atomic>

namespace platform {
namespace {

HANDLE StopEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

std::atomic<DWORD> reason{~DWORD{0}};

BOOL WINAPI OnConsoleEvent(DWORD type) {
  reason = type;
  ::SetEvent(StopEvent());
  // Closing the window ends the process once this returns: give the main thread the
  // time to take its files away first (its own exit ends this thread).
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    ::Sleep(4000);
  }
  return TRUE;
}

}  // namespace

void PrepareForStop() {
  StopEvent();
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::string WaitForStop() {
  ::WaitForSingleObject(StopEvent(), INFINITE);
  switch (reason.load()) {
    case CTRL_C_EVENT: return "Ctrl+C";
    case CTRL_BREAK_EVENT: return "Ctrl+Break";
    case CTRL_CLOSE_EVENT: return "console closed";
    case CTRL_LOGOFF_EVENT: return "log-off";
    case CTRL_SHUTDOWN_EVENT: return "shutdown";
    default: return "stop requested";
  }
}

void RequestStop() { ::SetEvent(StopEvent()); }

}  // namespace platform
