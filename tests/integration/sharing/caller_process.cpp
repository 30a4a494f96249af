/*
 * Starts a child program with its standard output on a pipe and gathers what it prints.
 * WaitForOutput and Finish both read through ReadSome into one growing buffer, so text already
 * waited for is still part of what Finish returns. A positive pid_ means the child has yet to be
 * reaped; Finish and Kill reset it to -1 after waiting for it.
 */
#include "caller_process.h"

#include <csignal>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sharingtest {

CallerProcess::CallerProcess(const std::string& work, unsigned count) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return;
  const std::string countText = std::to_string(count);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::execl(SHARING_CALLER_PATH, SHARING_CALLER_PATH, work.c_str(), countText.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The write end must be closed here first: while the parent held it open, read would never
  // report the end of the output.
  out_ = pipeFds[0];
}

CallerProcess::~CallerProcess() {
  Kill();
  if (out_ >= 0) ::close(out_);
}

bool CallerProcess::ReadSome(std::chrono::milliseconds limit) {
  if (out_ < 0) return false;
  pollfd wait{out_, POLLIN, 0};
  // A quiet interval is not the end of the output, so it returns true and leaves the caller's
  // deadline to decide.
  if (::poll(&wait, 1, static_cast<int>(limit.count())) <= 0) return true;
  char buffer[512];
  const ssize_t got = ::read(out_, buffer, sizeof buffer);
  if (got <= 0) return false;
  output_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool CallerProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  // Fixed once, so that a child printing little by little cannot stretch the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (output_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadSome(left)) return output_.find(text) != std::string::npos;
  }
  return true;
}

std::string CallerProcess::Finish(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      Kill();
      return "";
    }
    if (!ReadSome(left)) break;
  }
  if (pid_ > 0) {
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  return output_;
}

void CallerProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace sharingtest
