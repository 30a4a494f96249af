/*
 * While a library call runs, a ticker thread redraws one status line each second, until the
 * destructor sets done_ under the mutex, wakes the thread and joins it.
 */
#include "progress.h"

#include <chrono>
#include <cstdio>

#include "platform/terminal.h"

namespace cardstation {

Progress::Progress(std::string what) : what_(std::move(what)) {
  if (platform::IsTerminal(platform::StandardStream::Error)) ticker_ = std::thread([this] { Run(); });
}

Progress::~Progress() {
  // Without a terminal no thread was started, so there is nothing to stop.
  if (!ticker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  ticker_.join();
}

void Progress::Run() {
  const auto start = std::chrono::steady_clock::now();
  std::size_t drawn = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (int seconds = 1;; ++seconds) {
    // Deadlines count from start, so drawing time adds no drift; calls under a second draw
    // nothing.
    if (wake_.wait_until(lock, start + std::chrono::seconds(seconds), [this] { return done_; })) break;
    const std::string line = what_ + " ... " + std::to_string(seconds) + " s";
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawn = line.size();
  }
  // Wipe the line so that what the command prints next starts clean.
  if (drawn > 0) std::fprintf(stderr, "\r%s\r", std::string(drawn, ' ').c_str());
}

}  // namespace cardstation
