// A word of progress during one long library call (a whole-card bit range on a slow
// reader takes seconds): "reading 8192 bits at bit 0 ... 3 s" on standard error, redrawn
// each second from the first on, and wiped when the call returns. Only on a terminal:
// piped or redirected output never carries it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace cardstation {

class Progress {
 public:
  explicit Progress(std::string what);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

 private:
  void Run();

  std::string what_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread ticker_;
};

// Runs `call` (a library call returning its result code) with a Progress around it.
template <typename Call>
auto WithProgress(const std::string& what, Call call) {
  Progress progress(what);
  return call();
}

}  // namespace cardstation
