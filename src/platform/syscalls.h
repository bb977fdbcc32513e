// The system calls of the program, one helper per pattern: each goes on
// after an interruption and leaves the reason of a failure in errno (or in
// |error|). Inside the platform only: the floors above it see the system
// through the platform's neutral headers (file.h, folder.h, ...).
#ifndef PENMARK_PLATFORM_SYSCALLS_H_
#define PENMARK_PLATFORM_SYSCALLS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "platform/file.h"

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
// Reads up to |size| bytes at |offset| (or at the file position when
// |offset| is below 0) into |bytes|; the count, 0 at the end, -1 with errno.
ssize_t ReadSome(int fd, char* bytes, size_t size, off_t offset = -1);
// fsync(2).
bool FlushToDisk(int fd);

// What the program tells of a file, from its status.
FileStamp StampOf(const struct stat& st);
FileFacts FactsOf(const struct stat& st);

#endif  // PENMARK_PLATFORM_SYSCALLS_H_
