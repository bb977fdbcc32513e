// One run at a time per station: an exclusive lock (flock) on a lock file
// beside the program's other files. The file is created when missing and
// never removed; the lock goes with the process, however it ends.
#ifndef PENMARK_PLATFORM_LOCK_H_
#define PENMARK_PLATFORM_LOCK_H_

#include <string>

#include "platform/file.h"

struct FileLock {
  FileDescriptor fd;  // the lock file, kept open while the lock is held
  bool held = false;
  // Whether a missing lock file is made. A run that changes nothing does not
  // make one: without the file no run can hold the lock.
  bool create = true;
};

enum class LockResult {
  kTaken,   // the lock is ours
  kBusy,    // another process holds it
  kFailed,  // the lock file could not be opened or locked; errno in |error|
  kNoFile,  // there is no lock file, and none was made (FileLock::create false)
};

// Tries once, without waiting, to lock |path| (opened at the first try and
// kept for the next). The file must be a regular file (else
// kErrorNotRegular).
LockResult TryLockFile(const std::string& path, FileLock* lock, int* error);

// The process that holds the lock on |lock|'s file (opened by TryLockFile),
// as /proc/locks tells; 0 where the system does not tell.
long LockHolder(const FileLock& lock);

// How many processes wait for the lease that this process holds on the
// open file |fd| to be let go (each blocked in an open for writing), as
// /proc/locks tells; -1 where the system does not tell. One that tried to
// open it without waiting broke the lease, and does not wait.
int LeaseWaiters(int fd);

#endif  // PENMARK_PLATFORM_LOCK_H_
