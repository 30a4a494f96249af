// The device locks of the Linux backends: the lock file (the bus's), the hidraw write
// handle's own open, and the bus handle's lock file.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "hid_hidraw.h"
#include "hid_vbus.h"
#include "platform/hid_bus_lock.h"
#include "posix_fixtures.h"

namespace {

using namespace std::chrono_literals;
using platform::LockOutcome;
using testing_posix::TempDir;

// The second open is made in the same process, so the lock has to keep apart two opens and not
// just two processes.
TEST(FileLock, TwoOpensExcludeEachOtherAndTheWaitIsBounded) {
  TempDir dir;
  const std::string path = dir / "locks/hid-1234_5678";  // the folder is made too
  auto first = platform::OpenFileLock(path);
  auto second = platform::OpenFileLock(path);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(first->Lock(0ms), LockOutcome::Taken);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second->Lock(150ms), LockOutcome::Busy);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the whole limit was waited out; the upper one is loose, for a slow
  // machine.
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 2s);
  first->Unlock();
  EXPECT_EQ(second->Lock(0ms), LockOutcome::Taken);
  second->Unlock();
  // Only the last folder is made, as with locks above. Here its parents are missing too, so there
  // is no lock at all.
  EXPECT_EQ(platform::OpenFileLock(dir / "no/such/folders/lock"), nullptr);
}

// The child takes the lock, reports it through the pipe and then sleeps while holding it, so that
// the kill surely hits a holder.
TEST(FileLock, AHolderKilledWithItFreesItAndTheNextOneIsTold) {
  TempDir dir;
  const std::string path = dir / "lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    auto lock = platform::OpenFileLock(path);
    // A lock that could not be opened also gives 'n', so the parent fails on the answer instead of
    // going on without a holder.
    const char taken = lock && lock->Lock(0ms) == LockOutcome::Taken ? 'y' : 'n';
    if (::write(ready[1], &taken, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char taken = 0;
  // Waits for the child's answer; trying the lock earlier could find it still free.
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');
  auto lock = platform::OpenFileLock(path);
  ASSERT_NE(lock, nullptr);
  // Shows that the child really holds it, or the result after the kill would prove nothing.
  EXPECT_EQ(lock->Lock(50ms), LockOutcome::Busy);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // It died in its turn, and the next holder is told; after a turn ended well, not.
  ASSERT_EQ(lock->Lock(1s), LockOutcome::Inherited);
  lock->Unlock();
  // The notice is given once: a turn that ended with Unlock leaves nothing to tell the next
  // holder.
  EXPECT_EQ(lock->Lock(0ms), LockOutcome::Taken);
  ::close(ready[0]);
  ::close(ready[1]);
}

// One thread takes the lock again as soon as it has released it. A lock that merely let the
// fastest one in could keep the waiter out for its whole limit.
TEST(FileLock, AHolderThatKeepsComingBackLetsAWaiterIn) {
  TempDir dir;
  auto busy = platform::OpenFileLock(dir / "lock");
  auto waiter = platform::OpenFileLock(dir / "lock");
  std::atomic<bool> stop{false};
  std::atomic<unsigned> busyTurns{0};
  std::thread again([&] {
    while (!stop) {
      // Only turns really taken are counted, as the count is compared with the waiter's turns
      // below.
      if (busy->Lock(1s) == LockOutcome::Taken) {
        ++busyTurns;
        std::this_thread::sleep_for(1ms);  // an exchange
        busy->Unlock();
      }
    }
  });
  while (busyTurns == 0) std::this_thread::yield();
  constexpr unsigned kTurns = 20;
  for (unsigned turn = 0; turn < kTurns; ++turn) {
    // The other side holds the lock for about 1 ms at a time, so 500 ms is ample when the turns
    // alternate.
    ASSERT_EQ(waiter->Lock(500ms), LockOutcome::Taken) << "turn " << turn;
    std::this_thread::sleep_for(1ms);
    waiter->Unlock();
  }
  stop = true;
  again.join();
  // The turns alternate: once one is in line, the other's next turn is its.
  EXPECT_LE(busyTurns.load(), 2 * kTurns + 2);
  // The waiter must not shut the other side out either: for its 20 turns at least 10 of the
  // other's are expected, and at most 42.
  EXPECT_GE(busyTurns.load(), kTurns / 2);
}

TEST(HidBusLock, PathBesideTheHidFolder) {
  // The lock goes into a locks folder beside the HID folder and is named hid- plus the device's
  // last path part. A slash at the end of the folder makes no difference, and a Windows path keeps
  // its own backslashes while the added part has forward slashes.
  struct Case {
    const char* hidFolder;
    const char* device;
    const char* lock;
  };
  for (const Case& c : {Case{"/run/bus/hid", "/run/bus/hid/1234_5678", "/run/bus/locks/hid-1234_5678"},
                        Case{"/run/bus/hid/", "/run/bus/hid/1234_5689_b", "/run/bus/locks/hid-1234_5689_b"},
                        Case{"Z:\\bus\\hid", "Z:\\bus\\hid\\1234_5678", "Z:\\bus/locks/hid-1234_5678"}}) {
    EXPECT_EQ(platform::HidBusLockPath(c.hidFolder, c.device), c.lock) << c.device;
  }
}

// Both backends' write handles: two of one device exclude each other, read handles hold
// nothing (a handle without a lock file fails rather than pass unlocked).
TEST(DeviceLock, TwoWriteHandlesOfOneDeviceExcludeEachOther) {
  TempDir dir;
  std::filesystem::create_directory(dir / "hid");
  const std::string entry = dir / "hid/1234_5678";
  testing_posix::SeqpacketDevice device(entry);
  ASSERT_TRUE(device.ok());
  platform::vbus::VbusHid bus(dir.path());
  const std::string node = dir / "hidraw0";
  testing_posix::WriteFile(node, "");
  // No sys folder is made here: opening and locking a node must work without its attributes.
  platform::posix::HidrawHid hidraw(dir / "sys", dir.path());
  struct Backend {
    platform::HidPlatform& hid;
    std::string path;
  };
  // The same steps for both backends, through the common interface, so neither may differ in what
  // a caller sees.
  for (const Backend& b : {Backend{bus, entry}, Backend{hidraw, node}}) {
    SCOPED_TRACE(b.path);
    auto first = b.hid.Open(b.path, platform::HidAccess::Write);
    auto second = b.hid.Open(b.path, platform::HidAccess::Write);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->LockDevice(0ms), LockOutcome::Taken);
    EXPECT_EQ(second->LockDevice(20ms), LockOutcome::Busy);
    first->UnlockDevice();
    EXPECT_EQ(second->LockDevice(0ms), LockOutcome::Taken);
    second->UnlockDevice();
  }
  // Left by the bus backend, at the path HidBusLockPath gives for this entry.
  EXPECT_TRUE(std::filesystem::exists(dir / "locks/hid-1234_5678"));
  auto reader = bus.Open(entry, platform::HidAccess::Read);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->LockDevice(0ms), LockOutcome::Failed);
}

}  // namespace
