/*
 * Wraps the system calls on files so that a signal does not count as a failure and short writes
 * are carried on. Some functions leave their reason in errno and others copy it to |error|; where
 * a descriptor is closed on the way out, errno is saved first. Unnamed files are made without a
 * name where the system can do it, and otherwise created exclusively and unlinked at once.
 */
#include "platform/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>


int OpenRetrying(const char* path, int flags, mode_t mode) {
  return OpenAtRetrying(AT_FDCWD, path, flags, mode);
}

int OpenAtRetrying(int dirFd, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = openat(dirFd, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenUnnamedFile(int dirFd) { return OpenUnnamedFileIn(dirFd, "PENMARK.$$$"); }

int OpenUnnamedFileIn(int dirFd, const char* fallbackName) {
#ifdef O_TMPFILE
  // The file is made in the directory itself and goes with its last descriptor. A refusal such as
  // EACCES or ENOSPC is returned as it is, since creating by name would not cure it.
  int fd = OpenAtRetrying(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Only a file system or kernel without O_TMPFILE takes the other way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  return OpenUnnamedFileByName(dirFd, fallbackName);
}

int OpenUnnamedFileByName(int dirFd, const char* name) {
  // O_EXCL makes a name already taken fail, so the unlink below only ever follows a file created
  // here.
  int named = OpenAtRetrying(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (named < 0) return -1;
  if (unlinkat(dirFd, name, 0) != 0) {
    // close may overwrite errno, and the caller needs the reason the unlink failed.
    const int e = errno;
    close(named);
    errno = e;
    return -1;
  }
  return named;
}

bool StatOpenFile(int fd, struct stat* st) {
  return fstatat(fd, "", st, AT_EMPTY_PATH) == 0;
}

int OpenScratchFile() {
  const char* tmp = getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  const int dirFd = OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return -1;
  // A name that no other process uses where there is no O_TMPFILE: this
  // process's id.
  const int fd = OpenUnnamedFileIn(dirFd, ("penmark-scratch." + std::to_string(getpid())).c_str());
  const int e = errno;
  close(dirFd);
  errno = e;
  return fd;
}

// AT_EACCESS asks for the effective user, whose rights opening a file goes by; without it the real
// user would be asked.
bool MayRead(int dirFd, const char* name) { return faccessat(dirFd, name, R_OK, AT_EACCESS) == 0; }

bool MayCreateIn(int dirFd) { return faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) == 0; }

// Takes over |fd|: on failure it is closed and -1 returned. A negative |fd| is taken for an open
// that just failed, so no other call may change errno in between.
int KeepRegularFile(int fd, int* error, struct stat* st) {
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  struct stat own;
  if (!st) st = &own;
  int e = 0;
  if (!StatOpenFile(fd, st))
    e = errno;
  else if (!S_ISREG(st->st_mode))
    e = kErrorNotRegular;
  if (e != 0) {
    close(fd);
    *error = e;
    return -1;
  }
  return fd;
}

// Carries on after a short write: if 4 of 10 bytes are taken, the next call gets the other 6. On
// failure, part of the bytes may already be in the file.
bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno, so one is given here for callers that report it.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The flush is tried only after a whole write, so errno belongs to the step that failed.
bool AppendFlushed(int fd, std::string_view bytes, int* error) {
  if (WriteAll(fd, bytes.data(), bytes.size()) && FlushToDisk(fd)) return true;
  *error = errno;
  return false;
}

bool CutFlushed(int fd, int64_t length, int* error) {
  int r;
  do {
    r = ftruncate(fd, static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  if (r == 0 && FlushToDisk(fd)) return true;
  *error = errno;
  return false;
}

int64_t ReadAt(int fd, char* bytes, size_t size, int64_t offset, int* error) {
  const ssize_t n = ReadSome(fd, bytes, size, static_cast<off_t>(offset));
  if (n < 0) *error = errno;
  return n;
}

namespace {

int64_t Nanoseconds(const struct timespec& t) {
  // Widened before multiplying, so that the product is computed in 64 bits.
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.id.device = static_cast<uint64_t>(st.st_dev);
  s.id.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<int64_t>(st.st_size);
  s.modifiedNs = Nanoseconds(st.st_mtim);
  s.changedNs = Nanoseconds(st.st_ctim);
  return s;
}

FileFacts FactsOf(const struct stat& st) {
  FileFacts f;
  f.stamp = StampOf(st);
  f.regular = S_ISREG(st.st_mode);
  // Drops the file type: 0100644 becomes 0644.
  f.permissions = st.st_mode & 07777;
  // The group counts among the others: 0664 gives true, 0644 false.
  f.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  f.owner = st.st_uid;
  f.group = st.st_gid;
  f.links = static_cast<uint64_t>(st.st_nlink);
  return f;
}

// A negative offset reads from the file's own position and moves it; any other leaves the position
// alone.
ssize_t ReadSome(int fd, char* bytes, size_t size, off_t offset) {
  ssize_t n;
  do {
    n = offset < 0 ? read(fd, bytes, size) : pread(fd, bytes, size, offset);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool ReadFileBounded(int fd, size_t max, std::string* out, int* error, size_t sizeHint) {
  // A read shorter than asked for is the end of a regular file. The first
  // asks for a byte more than the hint, so that a file of that size ends
  // after one read; every byte asked for is cleared first, so no more.
  out->clear();
  constexpr size_t kStep = 64 * 1024;
  size_t got = 0;
  while (got < max) {
    // A hint of 100 asks for 101 bytes, and getting 100 ends the loop. Without a hint the steps
    // are 64K, 64K, 128K, 256K, so the buffer doubles.
    const size_t step = got == 0 && sizeHint > 0 && sizeHint < kStep ? sizeHint + 1 : std::max(kStep, got);
    // Never goes past |max|: a longer file gives its first |max| bytes and still true.
    const size_t want = std::min(max - got, step);
    out->resize(got + want);
    const ssize_t n = ReadSome(fd, out->data() + got, want, static_cast<off_t>(got));
    if (n < 0) {
      *error = errno;
      out->clear();
      return false;
    }
    got += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < want) break;
  }
  out->resize(got);
  return true;
}

bool FlushToDisk(int fd) {
  int r;
  do {
    r = fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

void CloseFile(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}
