#include "platform/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

std::string DirName(const std::string& dir) { return dir.empty() ? "." : dir; }

// The directory part of |path|, "." when it has none.
std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int OpenRetry(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool SyncDirectory(const std::string& dir) {
  int fd = OpenRetry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

void AdoptScratch(int fd, ScratchFile* s) {
  s->fd = fd;
  int writeFd = dup(fd);
  // Without a second descriptor the writer reports the failure on its first flush.
  AdoptTextWriter(writeFd, &s->out);
}

bool Fail(std::string* err, int errnum) {
  if (err) *err = ErrorText(errnum);
  return false;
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
  int fd = OpenRetry(DirName(dir).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    AdoptScratch(fd, s);
    return true;
  }
  // Only a file system or kernel without O_TMPFILE takes the other way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Fail(err, errno);
#endif
  return CreateScratchFileByName(dir, "PENMARK.$$$", s, err);
}

bool CreateScratchFileByName(const std::string& dir, const std::string& name, ScratchFile* s,
                             std::string* err) {
  DiscardScratchFile(s);
  const std::string path = dir + name;
  int fd = OpenRetry(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(err, errno);
  if (unlink(path.c_str()) != 0) {
    int e = errno;
    close(fd);
    return Fail(err, e);
  }
  AdoptScratch(fd, s);
  return true;
}

bool FinishScratchFile(ScratchFile* s, std::string* err) {
  if (s->fd < 0) return Fail(err, EBADF);
  if (!CloseTextWriter(&s->out)) return Fail(err, s->out.error ? s->out.error : EIO);
  return true;
}

bool ReadScratchFile(const ScratchFile& s, TextReader* r, std::string* err) {
  if (s.fd < 0) return Fail(err, EBADF);
  int fd = dup(s.fd);
  if (fd < 0) return Fail(err, errno);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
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
                      FileReplace* r, std::string* err) {
  AbandonFileReplace(r);
  r->tempPath = tempPath;
  r->targetPath = targetPath;
  int fd = OpenRetry(r->tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(err, errno);
  r->created = true;
  struct stat st;
  if (stat(targetPath.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  AdoptTextWriter(fd, &r->out);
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
  if (!RenameInPlace(r, err)) return false;
  SyncDirectory(DirOf(r->targetPath));
  return true;
}

void CommitFileReplacePair(FileReplace* first, bool* firstOk, std::string* firstErr,
                           FileReplace* second, bool* secondOk, std::string* secondErr) {
  sigset_t hold, before;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTERM);
  sigaddset(&hold, SIGHUP);
  sigprocmask(SIG_BLOCK, &hold, &before);
  bool a = first && first->ready && RenameInPlace(first, firstErr);
  bool b = second && second->ready && RenameInPlace(second, secondErr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (firstOk) *firstOk = a;
  if (secondOk) *secondOk = b;
  std::vector<std::string> dirs;
  if (a) dirs.push_back(DirOf(first->targetPath));
  if (b && (dirs.empty() || dirs[0] != DirOf(second->targetPath)))
    dirs.push_back(DirOf(second->targetPath));
  for (const std::string& d : dirs) SyncDirectory(d);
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
