#include "platform/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/user_names.h"

bool IsMissingFile(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

bool IsLastingFault(int error) {
  return error == kErrorLineTooLong || error == kErrorTextAfterCtrlZ || error == kErrorNotRegular ||
         error == kErrorSymbolicLink || error == kErrorForeignLink;
}

std::string ErrorText(int error) {
  if (error == kErrorLineTooLong)
    return "a line is longer than " + std::to_string(kMaxMessageLine) + " bytes";
  if (error == kErrorTextAfterCtrlZ) return "text follows a Ctrl-Z";
  if (error == kErrorNotRegular) return "not a regular file";
  if (error == kErrorSymbolicLink)
    return "not a regular file: a symbolic link, in a directory that other users may write";
  if (error == kErrorForeignLink)
    return "not a regular file: a hard link to a file that is not the directory owner's, in a "
           "directory that other users may write";
  if (error == kErrorChanged) return "changed while it was being replaced";
  if (error == kErrorNotOwner) return "belongs to another user";
  if (error == kErrorNotGroup) return "belongs to a group of which this user is no member";
  if (error == kErrorTwoWriters)
    return "was written by two writers while it was signed; what went into its old text is kept "
           "as PENMARK.OLD beside it";
  // A failure that the rights of the user cause names the user: after the
  // switch to the station's owner it is not the one who started the run.
  if (error == EACCES || error == EPERM)
    return std::string(std::strerror(error)) + " (as user " + UserName(geteuid()) + ")";
  return std::strerror(error);
}

Failure FailureOf(int error) {
  Failure f;
  f.text = ErrorText(error);
  f.lasting = IsLastingFault(error);
  return f;
}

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
  int fd = OpenAtRetrying(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Only a file system or kernel without O_TMPFILE takes the other way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  return OpenUnnamedFileByName(dirFd, fallbackName);
}

int OpenUnnamedFileByName(int dirFd, const char* name) {
  int named = OpenAtRetrying(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (named < 0) return -1;
  if (unlinkat(dirFd, name, 0) != 0) {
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

bool MayRead(int dirFd, const char* name) { return faccessat(dirFd, name, R_OK, AT_EACCESS) == 0; }

bool MayCreateIn(int dirFd) { return faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) == 0; }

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

bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool AppendFlushed(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes.data(), bytes.size()) && FlushToDisk(fd);
}

bool CutFlushed(int fd, off_t length) {
  int r;
  do {
    r = ftruncate(fd, length);
  } while (r != 0 && errno == EINTR);
  return r == 0 && FlushToDisk(fd);
}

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
    const size_t step = got == 0 && sizeHint > 0 && sizeHint < kStep ? sizeHint + 1 : std::max(kStep, got);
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
