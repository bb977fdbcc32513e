// The system calls of the program, one helper per pattern: each goes on
// after an interruption and leaves the reason of a failure in errno (or in
// |error|), and the program's own errors beside the system's.
#ifndef PENMARK_PLATFORM_SYSCALLS_H_
#define PENMARK_PLATFORM_SYSCALLS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/failure.h"

// The longest line that a message may have to be rewritten whole.
constexpr size_t kMaxMessageLine = 65535;

// Errors of the program's own. They travel where an errno does, and are
// negative, so never one of the system's (errno values are positive). The
// first two are faults of a message's text, the third of a file's kind:
// trying again finds them again.
enum ProgramError : int {
  kErrorLineTooLong = -1001,
  kErrorTextAfterCtrlZ = -1002,
  kErrorNotRegular = -1003,
  // A file changed, or another file took its name, while it was being
  // replaced: the host wrote it.
  kErrorChanged = -1004,
  // A file that this process cannot give the owner or the group of the file
  // it replaces.
  kErrorNotOwner = -1005,
  kErrorNotGroup = -1006,
  // A host wrote into a file's old and new text at once while it was
  // replaced: the new one has its name, the old one is kept (kRescueName).
  kErrorTwoWriters = -1007,
  // Not opened, in a directory that other users may write: a symbolic link,
  // and a file of more than one link that is not the directory owner's (its
  // other name may be anywhere, in a directory that only this user may
  // read). Faults of a file's kind, as kErrorNotRegular: they last.
  kErrorSymbolicLink = -1008,
  kErrorForeignLink = -1009,
};

// |error| says that the file is not there at all (ENOENT, ENOTDIR, and a
// name too long for the system, which no file can have).
bool IsMissingFile(int error);
// |error| is one of the program's own above: the same on every try.
bool IsLastingFault(int error);
// The system's reason for |error|, as strerror gives it (with the user this
// process works as, when the user's rights were wanting), or the text of
// one of the program's own errors.
std::string ErrorText(int error);
// The failure that |error| is: its text, and whether it lasts.
Failure FailureOf(int error);

// open(2) and openat(2).
int OpenRetrying(const char* path, int flags, mode_t mode = 0);
int OpenAtRetrying(int dirFd, const char* name, int flags, mode_t mode = 0);

// An unnamed file, open for reading and writing, in the directory |dirFd|:
// O_TMPFILE, or where the file system has none, a file created exclusively
// as PENMARK.$$$ and removed at once. Neither the host nor a later run can
// ever take it for a message, and it vanishes with the process however it
// ends. -1 with errno on failure.
int OpenUnnamedFile(int dirFd);
// The same with |fallbackName| for the second way.
int OpenUnnamedFileIn(int dirFd, const char* fallbackName);
// The second way: |name| in |dirFd| created exclusively and removed at once.
int OpenUnnamedFileByName(int dirFd, const char* name);
// An unnamed scratch file outside every station, for a run that changes
// nothing and may not be able to write the station: OpenUnnamedFile in
// $TMPDIR (when set and not empty) or /tmp, the second way with a name of
// its own there. -1 with errno on failure.
int OpenScratchFile();

// faccessat(2) with AT_EACCESS: the process, with its effective user and
// groups, may read the entry |name| of the directory |dirFd|, or (for
// MayCreateIn) create entries in that directory. False with errno otherwise.
bool MayRead(int dirFd, const char* name);
bool MayCreateIn(int dirFd);

// The status of the open file |fd|. Every status the program compares is
// taken with the same call, by descriptor or by name (fstatat), so that two
// looks at one file always agree. False with errno.
bool StatOpenFile(int fd, struct stat* st);

// |fd| when it is an open regular file (its status in |st| when given).
// Otherwise -1 with the reason in |error|: the errno of the failed open that
// gave |fd| < 0, or kErrorNotRegular (|fd| is closed then).
int KeepRegularFile(int fd, int* error, struct stat* st = nullptr);

// Writes all of |bytes| to |fd|. False, with errno, when it refuses them.
bool WriteAll(int fd, const char* bytes, size_t size);
// Writes all of |bytes| to |fd| (open for appending) and flushes the file
// to disk; cuts |fd| to |length| bytes and flushes it. False, with errno.
bool AppendFlushed(int fd, std::string_view bytes);
bool CutFlushed(int fd, off_t length);
// Reads up to |size| bytes at |offset| (or at the file position when
// |offset| is below 0) into |bytes|; the count, 0 at the end, -1 with errno.
ssize_t ReadSome(int fd, char* bytes, size_t size, off_t offset = -1);
// Reads the file |fd| from its start (at offsets, its position untouched)
// into |out|: all of it, or its first |max| bytes. |sizeHint|, when known,
// is the size the file had when it was looked at: one read then takes it
// whole. False, with the errno in |error|.
bool ReadFileBounded(int fd, size_t max, std::string* out, int* error, size_t sizeHint = 0);
// fsync(2).
bool FlushToDisk(int fd);
// Closes |*fd| when it is open, and marks it closed.
void CloseFile(int* fd);

// An open file descriptor that closes itself.
struct FileDescriptor {
  int fd = -1;
  FileDescriptor() = default;
  explicit FileDescriptor(int f) : fd(f) {}
  FileDescriptor(FileDescriptor&& o) noexcept : fd(o.fd) { o.fd = -1; }
  FileDescriptor& operator=(FileDescriptor&& o) noexcept {
    if (this != &o) {
      CloseFile(&fd);
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { CloseFile(&fd); }
};
// Hands the descriptor over to whoever closes it from now on.
inline int ReleaseFile(FileDescriptor* f) {
  const int fd = f->fd;
  f->fd = -1;
  return fd;
}

#endif  // PENMARK_PLATFORM_SYSCALLS_H_
