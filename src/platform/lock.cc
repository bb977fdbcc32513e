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
#include <vector>

#include "platform/folder.h"
#include "platform/syscalls.h"

namespace {

// The file of |fd| as /proc/locks names it: the device's major and minor in
// hexadecimal, the inode in decimal ("08:01:123456").
bool ProcLocksName(int fd, std::string* name) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  char text[64];
  std::snprintf(text, sizeof text, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  *name = text;
  return true;
}

// The lines of /proc/locks, each split into its fields ("1:", "FLOCK",
// "ADVISORY", "WRITE", pid, file, ...; a waiter's line has "->" second).
bool ProcLocks(std::vector<std::vector<std::string>>* lines) {
  int error = 0;
  FileDescriptor proc;
  if (!OpenRegularFile("/proc/locks", &proc, &error)) return false;
  // /proc files tell no size: read until the end.
  std::string locks;
  char buf[4096];
  for (ssize_t n; (n = ReadSome(proc.fd, buf, sizeof buf)) > 0;) locks.append(buf, static_cast<size_t>(n));
  std::istringstream in(locks);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    lines->emplace_back();
    for (std::string field; fields >> field;) lines->back().push_back(field);
  }
  return true;
}

}  // namespace

long LockHolder(const FileLock& lock) {
  std::string file;
  std::vector<std::vector<std::string>> lines;
  if (!ProcLocksName(lock.fd, &file) || !ProcLocks(&lines)) return 0;
  for (const auto& f : lines)
    if (f.size() >= 6 && f[1] == "FLOCK" && f[5] == file) return std::atol(f[4].c_str());
  return 0;
}

int LeaseWaiters(int fd) {
  std::string file;
  std::vector<std::vector<std::string>> lines;
  if (!ProcLocksName(fd, &file) || !ProcLocks(&lines)) return -1;
  // "1: LEASE BREAKING UNLCK 21871 fe:00:10956438 0 EOF" and below it, a
  // waiter: "1: -> LEASE BREAKER WRITE 21872 <none>:0 0 EOF".
  const std::string me = std::to_string(getpid());
  std::string number;
  int waiters = 0;
  bool found = false;
  for (const auto& f : lines) {
    if (f.size() >= 6 && f[1] == "LEASE" && f[4] == me && f[5] == file) {
      number = f[0];
      found = true;
    } else if (found && f.size() >= 3 && f[0] == number && f[1] == "->" && f[2] == "LEASE") {
      ++waiters;
    }
  }
  return found ? waiters : -1;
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
    lock->fd = FileDescriptor(KeepRegularFile(fd, error));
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
