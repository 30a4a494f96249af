// The lock file on Windows: byte-range locks on the lock byte and the wait byte, taken
// with LockFileEx on this holder's own handle. Under Wine they become record locks on the
// Unix file, which a Linux holder of the same file takes too.
#include "platform/file_lock.h"

#include <windows.h>

#include <chrono>

#include "text_win32.h"

namespace platform {
namespace {

// A waiter looks again this often (the system's sleep is no finer).
constexpr DWORD kPollMs = 1;

class Win32FileLock final : public FileLock {
 public:
  explicit Win32FileLock(HANDLE file) : file_(file) {}
  ~Win32FileLock() override { CloseHandle(file_); }
  Win32FileLock(const Win32FileLock&) = delete;
  Win32FileLock& operator=(const Win32FileLock&) = delete;

  LockOutcome Lock(std::chrono::milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool inLine = false;  // marked (or tried to mark) the wait byte
    bool marked = false;
    const auto done = [&](LockOutcome outcome) {
      if (marked) Release(kWaitByte);
      return outcome;
    };
    for (;;) {
      if (inLine || !OthersWaiting()) {
        if (Take(kLockByte)) {
          const bool inherited = ReadMark() == kHeldMark;
          WriteMark(kHeldMark);
          return done(inherited ? LockOutcome::Inherited : LockOutcome::Taken);
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION) return done(LockOutcome::Failed);
      }
      // One waiter at a time marks it; the others mark it as soon as it is free.
      if (!marked) marked = Take(kWaitByte);
      inLine = true;
      if (std::chrono::steady_clock::now() >= deadline) return done(LockOutcome::Busy);
      Sleep(kPollMs);
    }
  }

  void Unlock() override {
    WriteMark(kFreeMark);
    Release(kLockByte);
  }

 private:
  bool Take(unsigned byte) {
    OVERLAPPED at{};
    at.Offset = byte;
    return LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
           FALSE;
  }
  void Release(unsigned byte) {
    OVERLAPPED at{};
    at.Offset = byte;
    UnlockFileEx(file_, 0, 1, 0, &at);
  }
  // The file's first byte, which only the lock's holder reads and writes.
  char ReadMark() {
    OVERLAPPED at{};
    char mark = 0;
    DWORD got = 0;
    return ReadFile(file_, &mark, 1, &got, &at) && got == 1 ? mark : 0;
  }
  void WriteMark(char mark) {
    OVERLAPPED at{};
    DWORD written = 0;
    WriteFile(file_, &mark, 1, &written, &at);
  }
  // Asked only while this holder has no mark of its own.
  bool OthersWaiting() {
    if (!Take(kWaitByte)) return GetLastError() == ERROR_LOCK_VIOLATION;
    Release(kWaitByte);
    return false;
  }

  HANDLE file_;
};

HANDLE OpenOrCreate(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::unique_ptr<FileLock> OpenFileLock(const std::string& path) {
  std::wstring wide;
  if (!win32::WideFromUtf8(path, wide)) return nullptr;
  HANDLE file = OpenOrCreate(wide);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) {
    const std::size_t slash = wide.find_last_of(L"\\/");
    if (slash != std::wstring::npos && slash != 0) {
      // Another process may create the folder at the same time: it exists either way.
      CreateDirectoryW(wide.substr(0, slash).c_str(), nullptr);
      file = OpenOrCreate(wide);
    }
  }
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32FileLock>(file);
}

}  // namespace platform
