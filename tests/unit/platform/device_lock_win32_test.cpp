// The Windows device locks under Wine: the named mutex of a HID device path and the lock
// file (the bus's). A mutex belongs to a thread, so the second holder is always another
// thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "hid_mutex_win32.h"
#include "platform/file_lock.h"

namespace {

using namespace std::chrono_literals;
using platform::LockOutcome;
using platform::win32::HidMutex;
using platform::win32::HidMutexName;

// Device paths of this test process alone: the mutexes are machine-wide, and the other
// tests of this program run beside it.
const std::wstring kPid = std::to_wstring(GetCurrentProcessId());
const std::wstring kPath = L"\\\\?\\hid#vid_1234&pid_5678#7&1a2b3c&0&" + kPid + L"#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::wstring kPathOtherCase = L"\\\\?\\HID#VID_1234&PID_5678#7&1A2B3C&0&" + kPid + L"#{4D1E55B2-F16F-11CF-88CB-001111000030}";
const std::wstring kOtherDevice = L"\\\\?\\hid#vid_1234&pid_5689#" + kPid;

LockOutcome LockOnAnotherThread(std::wstring_view path, std::chrono::milliseconds limit) {
  return std::async(std::launch::async, [&] {
           HidMutex other(path);
           const LockOutcome outcome = other.Lock(limit);
           if (outcome == LockOutcome::Taken) other.Unlock();
           return outcome;
         })
      .get();
}

TEST(HidMutexName, FoldedGlobalAndWithoutBackslashes) {
  const std::wstring name = HidMutexName(kPath);
  EXPECT_EQ(name, HidMutexName(kPathOtherCase));
  EXPECT_EQ(name.rfind(L"Global\\", 0), 0u);
  EXPECT_EQ(name.find(L'\\', 7), std::wstring::npos);
  EXPECT_NE(name, HidMutexName(kOtherDevice));
  // A path too long for an object name still gives one, its own.
  const std::wstring longPath(400, L'a');
  EXPECT_LE(HidMutexName(longPath).size(), static_cast<std::size_t>(MAX_PATH));
  EXPECT_NE(HidMutexName(longPath), HidMutexName(longPath + L"b"));
}

TEST(HidMutex, HandlesOfOnePathInAnyCaseExcludeEachOther) {
  HidMutex mine(kPath);
  ASSERT_TRUE(mine.ok());
  ASSERT_EQ(mine.Lock(0ms), LockOutcome::Taken);
  EXPECT_EQ(LockOnAnotherThread(kPathOtherCase, 50ms), LockOutcome::Busy);
  EXPECT_EQ(LockOnAnotherThread(kOtherDevice, 0ms), LockOutcome::Taken);
  mine.Unlock();
  EXPECT_EQ(LockOnAnotherThread(kPathOtherCase, 0ms), LockOutcome::Taken);
}

TEST(HidMutex, OneLeftByAThreadThatEndedCountsAsTaken) {
  HidMutex mine(kPath);
  std::thread([] {
    HidMutex gone(kPath);
    ASSERT_EQ(gone.Lock(0ms), LockOutcome::Taken);  // and the thread ends holding it
  }).join();
  EXPECT_EQ(mine.Lock(1s), LockOutcome::Inherited);
  mine.Unlock();
  EXPECT_EQ(mine.Lock(0ms), LockOutcome::Taken);
  mine.Unlock();
}

TEST(Win32FileLock, TwoOpensExcludeEachOther) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("cs-lock-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);  // the bus folder; its locks folder is made
  const std::string path = (dir / "locks" / "hid-1234_5678").string();
  auto first = platform::OpenFileLock(path);
  auto second = platform::OpenFileLock(path);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(first->Lock(0ms), LockOutcome::Taken);
  EXPECT_EQ(second->Lock(50ms), LockOutcome::Busy);
  first->Unlock();
  EXPECT_EQ(second->Lock(0ms), LockOutcome::Taken);
  second->Unlock();
  first.reset();
  second.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
