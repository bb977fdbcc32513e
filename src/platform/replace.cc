#include "platform/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/process.h"

namespace {

std::string DirName(const std::string& dir) { return dir.empty() ? "." : dir; }

// The last component of |path|.
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory part of |path|, "." when it has none.
std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Fail(std::string* err, int errnum) {
  if (err) *err = ErrorText(errnum);
  return false;
}

// Flushes the entries of |dir| to disk: a rename is only safe after that.
bool SyncDirectory(const std::string& dir, std::string* err) {
  int fd = OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int e = fd < 0 ? errno : 0;
  if (fd >= 0 && fsync(fd) != 0) e = errno;
  if (fd >= 0) close(fd);
  if (e == 0) return true;
  if (err) *err = dir + ": " + ErrorText(e);
  return false;
}

// The scratch file |fd| with a writer on a second descriptor of it.
bool AdoptScratch(int fd, ScratchFile* s, std::string* err) {
  int writeFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (writeFd < 0) {
    int e = errno;
    close(fd);
    return Fail(err, e);
  }
  s->fd = fd;
  AdoptTextWriter(writeFd, &s->out);
  return true;
}

// The rename of one finished replace; the directory is flushed by the caller.
bool RenameInPlace(FileReplace* r, std::string* err) {
  if (!r->ready) return Fail(err, EBADF);
  if (rename(r->tempPath.c_str(), r->targetPath.c_str()) != 0) {
    int e = errno;
    AbandonFileReplace(r);
    return Fail(err, e);
  }
  r->created = false;
  r->ready = false;
  return true;
}

}  // namespace

ScratchFile::~ScratchFile() { DiscardScratchFile(this); }

bool CreateScratchFile(const std::string& dir, ScratchFile* s, std::string* err) {
  DiscardScratchFile(s);
#ifdef O_TMPFILE
  int fd = OpenRetrying(DirName(dir).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return AdoptScratch(fd, s, err);
  // Only a file system or kernel without O_TMPFILE takes the other way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Fail(err, errno);
#endif
  return CreateScratchFileByName(dir, "PENMARK.$$$", s, err);
}

bool CreateScratchFileByName(const std::string& dir, const std::string& name, ScratchFile* s,
                             std::string* err) {
  DiscardScratchFile(s);
  const std::string path = dir + name;
  int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(err, errno);
  if (unlink(path.c_str()) != 0) {
    int e = errno;
    close(fd);
    return Fail(err, e);
  }
  return AdoptScratch(fd, s, err);
}

bool FinishScratchFile(ScratchFile* s, std::string* err) {
  if (s->fd < 0) return Fail(err, EBADF);
  if (!CloseTextWriter(&s->out)) return Fail(err, s->out.error ? s->out.error : EIO);
  return true;
}

bool ReadScratchFile(const ScratchFile& s, TextReader* r, std::string* err) {
  if (s.fd < 0) return Fail(err, EBADF);
  int fd = fcntl(s.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Fail(err, errno);
  if (lseek(fd, 0, SEEK_SET) != 0) {
    int e = errno;
    close(fd);
    return Fail(err, e);
  }
  AdoptTextReader(fd, r);
  UseMessageRules(r);  // scratch files only ever hold message text
  return true;
}

void DiscardScratchFile(ScratchFile* s) {
  CloseTextWriter(&s->out);
  s->out.error = 0;
  if (s->fd >= 0) close(s->fd);
  s->fd = -1;
}

FileReplace::~FileReplace() { AbandonFileReplace(this); }

bool BeginFileReplace(const std::string& tempPath, const std::string& targetPath,
                      FileReplace* r, std::string* err, mode_t requiredMode) {
  AbandonFileReplace(r);
  r->tempPath = tempPath;
  r->targetPath = targetPath;
  int fd = OpenRetrying(r->tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(err, errno);
  r->created = true;
  AdoptTextWriter(fd, &r->out);
  struct stat st;
  if (stat(targetPath.c_str(), &st) == 0 &&
      fchmod(fd, (st.st_mode & 07777) | requiredMode) != 0) {
    int e = errno;
    AbandonFileReplace(r);
    return Fail(err, e);
  }
  return true;
}

bool FinishFileReplace(FileReplace* r, std::string* err) {
  if (!r->created) return Fail(err, EBADF);
  int e = 0;
  if (!FlushTextWriter(&r->out)) {
    e = r->out.error ? r->out.error : EIO;
  } else if (fsync(r->out.fd) != 0) {
    e = errno;  // a failed flush to disk is final: the file is never renamed
  }
  if (!CloseTextWriter(&r->out) && e == 0) e = r->out.error ? r->out.error : EIO;
  if (e != 0) {
    AbandonFileReplace(r);
    return Fail(err, e);
  }
  r->ready = true;
  return true;
}

bool CommitFileReplace(FileReplace* r, std::string* err) {
  bool renamed = false;
  return CommitFileReplacePair(r, nullptr, &renamed, err);
}

bool CommitFileReplacePair(FileReplace* first, FileReplace* second, bool* firstRenamed,
                           std::string* err) {
  sigset_t before;
  HoldStopSignals(&before);
  bool ok = !first || RenameInPlace(first, err);
  *firstRenamed = first && ok;
  // The second follows only the first: a mark must never get ahead of its message.
  if (second && !ok) AbandonFileReplace(second);
  std::string secondErr;
  const bool secondRenamed = second && ok && RenameInPlace(second, &secondErr);
  if (second && ok && !secondRenamed && err) *err = BaseName(second->targetPath) + ": " + secondErr;
  if (second && !secondRenamed) ok = false;
  ReleaseStopSignals(before);
  const std::string firstDir = *firstRenamed ? DirOf(first->targetPath) : "";
  const std::string secondDir = secondRenamed ? DirOf(second->targetPath) : "";
  if (!firstDir.empty() && !SyncDirectory(firstDir, ok ? err : nullptr)) ok = false;
  if (!secondDir.empty() && secondDir != firstDir && !SyncDirectory(secondDir, ok ? err : nullptr))
    ok = false;
  return ok;
}

void AbandonFileReplace(FileReplace* r) {
  CloseTextWriter(&r->out);
  r->out.error = 0;
  if (r->created) unlink(r->tempPath.c_str());
  r->created = false;
  r->ready = false;
}

bool CopyScratchInto(const ScratchFile& s, FileReplace* r, std::string* err) {
  if (s.fd < 0) return Fail(err, EBADF);
  char buf[64 * 1024];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(s.fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(err, errno);
    if (n == 0) break;
    WriteText(&r->out, std::string_view(buf, static_cast<size_t>(n)));
    at += n;
  }
  if (r->out.error) return Fail(err, r->out.error);
  return true;
}

void RemoveFilesNamed(const std::string& dir, const std::string& name) {
  DIR* d = opendir(DirName(dir).c_str());
  if (!d) return;
  std::vector<std::string> doomed;
  while (dirent* e = readdir(d))
    if (SameFolded(e->d_name, name)) doomed.push_back(e->d_name);
  closedir(d);
  for (const std::string& entry : doomed) {
    struct stat st;
    const std::string path = dir + entry;
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
  }
}
