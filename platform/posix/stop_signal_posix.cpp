#include "platform/stop_signal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

}  // namespace

// Every thread started later inherits the mask; the main thread alone takes the signals.
void PrepareForStop() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

std::string WaitForStop() {
  const sigset_t signals = StopSignals();
  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
  return strsignal(received);
}

void RequestStop() { ::kill(::getpid(), SIGTERM); }

}  // namespace platform
