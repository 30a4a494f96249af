// The posix form of the lock on one open file: an exclusive flock on the descriptor, and
// with it an exclusive record lock on the lock byte owned by the open file description,
// which is what a Windows program under Wine holds when it locks the same file. While it
// waits, a holder marks the wait byte with a record lock of its own (one waiter at a time
// can), and one that finds that byte marked by someone else waits in line rather than
// take the lock from them: a caller that keeps coming back cannot starve the others.
// Locks of both kinds belong to the descriptor: closing it, or the process dying, frees
// them.
#pragma once

#include <chrono>

#include "platform/file_lock.h"

namespace platform::posix {

// `fd` must be open for writing (the record locks are exclusive). With `marks`, the file's
// first byte tells the next holder whether this one freed the lock (Inherited when not):
// for a lock file, not for a device node.
LockOutcome LockDescriptor(int fd, std::chrono::milliseconds limit, bool marks);
void UnlockDescriptor(int fd, bool marks);

}  // namespace platform::posix
