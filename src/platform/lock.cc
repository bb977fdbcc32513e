#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/directory.h"
#include "platform/syscalls.h"

long LockHolder(const FileLock& lock) {
  struct stat st;
  if (lock.fd < 0 || fstat(lock.fd, &st) != 0) return 0;
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:123456 0 EOF": the device's major
  // and minor in hexadecimal, the inode in decimal; a waiter's line has "->".
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::string locks;
  int error = 0;
  FileDescriptor proc;
  if (!OpenRegularFile("/proc/locks", &proc, &error)) return 0;
  // /proc files tell no size: read until the end.
  char buf[4096];
  for (ssize_t n; (n = ReadSome(proc.fd, buf, sizeof buf)) > 0;) locks.append(buf, static_cast<size_t>(n));
  std::istringstream in(locks);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    if (!(fields >> number >> kind >> mode >> access >> pid >> where) || kind != "FLOCK") continue;
    if (where == file) return std::atol(pid.c_str());
  }
  return 0;
}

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
