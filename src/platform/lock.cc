#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/syscalls.h"

FileLock::~FileLock() {
  if (fd >= 0) close(fd);
}

LockResult TryLockFile(const std::string& path, FileLock* lock, int* error) {
  if (lock->held) return LockResult::kTaken;
  if (lock->fd < 0) {
    // Non-blocking and not following a link: whatever stands at the name,
    // opening it never waits. A lock file that cannot be written (a
    // read-only directory that holds one) still locks.
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    int fd = OpenRetrying(path.c_str(), O_RDWR | (lock->create ? O_CREAT : 0) | flags, 0644);
    if (fd < 0 && errno == ENOENT && !lock->create) return LockResult::kNoFile;
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      const int refused = errno;
      fd = OpenRetrying(path.c_str(), O_RDONLY | flags);
      if (fd < 0 && errno == ENOENT) errno = refused;  // the reason is that it cannot be made
    }
    lock->fd = KeepRegularFile(fd, error);
    if (lock->fd < 0) return LockResult::kFailed;
  }
  int r;
  do {
    r = flock(lock->fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    lock->held = true;
    return LockResult::kTaken;
  }
  if (errno == EWOULDBLOCK) return LockResult::kBusy;
  *error = errno;
  return LockResult::kFailed;
}
