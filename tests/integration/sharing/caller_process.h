// A sharing_caller program started by the test, on the test's bus (the environment is
// inherited), with its standard output read back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace sharingtest {

class CallerProcess {
 public:
  // Starts `sharing_caller <work> <count>`.
  CallerProcess(const std::string& work, unsigned count);
  ~CallerProcess();  // kills it if it still runs
  CallerProcess(const CallerProcess&) = delete;
  CallerProcess& operator=(const CallerProcess&) = delete;

  // Reads until the output holds `text` or `limit` passes; whether it does.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);
  // Reads to the end of its output and waits for it to end, at most `limit`; the whole
  // output ("" and killed when the limit passed first).
  std::string Finish(std::chrono::milliseconds limit);
  void Kill();

 private:
  // One read of what is there, waiting at most `limit`; false at the end of the output.
  bool ReadSome(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

}  // namespace sharingtest
