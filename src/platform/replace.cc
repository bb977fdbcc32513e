#include "platform/replace.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"
#include "platform/syscalls.h"

namespace {

bool Fail(std::string* err, int errnum) {
  if (err) *err = ErrorText(errnum);
  return false;
}

// Flushes the entries of |dir| to disk: a rename is only safe after that.
bool SyncDirectory(const Directory& dir, std::string* err) {
  if (dir.preview || FlushToDisk(dir.fd)) return true;
  if (err) *err = dir.shown + ": " + ErrorText(errno);
  return false;
}

// The rename of one finished replace; the directory is flushed by the caller.
bool RenameInPlace(FileReplace* r, std::string* err) {
  if (!r->ready) return Fail(err, EBADF);
  if (r->dir->preview) {
    r->ready = false;
    return true;
  }
  if (renameat(r->dir->fd, r->tempName.c_str(), r->dir->fd, r->targetName.c_str()) != 0) {
    int e = errno;
    AbandonFileReplace(r);
    return Fail(err, e);
  }
  r->created = false;
  r->ready = false;
  return true;
}

}  // namespace

TextStore::~TextStore() { ClearTextStore(this); }

void BeginTextStore(TextStore* s, const Directory& dir, size_t bound) {
  ClearTextStore(s);
  s->finished = false;
  SpillingTextWriter(&s->memory, bound, dir, &s->out);
}

bool FinishTextStore(TextStore* s, std::string* err) {
  TextWriter& w = s->out;
  if (w.toFile) {
    // The text outgrew the memory: the scratch file is the store's now.
    w.ownsFd = false;
    s->fd = w.fd;
  }
  const bool ok = CloseTextWriter(&w);
  s->finished = ok;
  if (!ok) {
    const int e = w.error ? w.error : EIO;
    ClearTextStore(s);
    return Fail(err, e);
  }
  return true;
}

void ReadTextStore(const TextStore& s, TextReader* r) {
  if (!s.finished) {
    AdoptTextReader(-1, r);
  } else if (s.fd >= 0) {
    ReadFileFromStart(s.fd, r);
  } else {
    MemoryTextReader(s.memory, r);
  }
  UseMessageRules(r);  // stores only ever hold message text
}

void ClearTextStore(TextStore* s) {
  CloseTextWriter(&s->out);
  s->out.error = 0;
  if (s->fd >= 0) close(s->fd);
  s->fd = -1;
  s->memory.clear();
  s->finished = false;
}

FileReplace::~FileReplace() { AbandonFileReplace(this); }

bool BeginFileReplace(const Directory& dir, std::string_view tempName, std::string_view targetName,
                      FileReplace* r, std::string* err, mode_t requiredMode,
                      const int* targetMode, std::string* buffer) {
  AbandonFileReplace(r);
  r->dir = &dir;
  r->tempName = std::string(tempName);
  r->targetName = std::string(targetName);
  if (dir.fd < 0) return Fail(err, dir.error ? dir.error : EBADF);
  if (dir.preview) {
    // Nothing is created in the station: the new text goes to a scratch file.
    const int fd = OpenScratchFile();
    if (fd < 0) return Fail(err, errno);
    r->previewFd = fd;
    r->created = true;
    FileTextWriter(fd, false, &r->out, buffer);
    return true;
  }
  int bits = -1;
  struct stat found;
  if (targetMode)
    bits = *targetMode;
  else if (fstatat(dir.fd, r->targetName.c_str(), &found, 0) == 0)
    bits = static_cast<int>(found.st_mode & 07777);
  // The bits of the file it replaces; a new file gets what new files get.
  const mode_t mode =
      (bits >= 0 ? static_cast<mode_t>(bits) : 0644 & ~dir.creationMask) | requiredMode;
  int fd = OpenAtRetrying(dir.fd, r->tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          mode);
  if (fd < 0) return Fail(err, errno);
  r->created = true;
  r->mode = mode;
  FileTextWriter(fd, true, &r->out, buffer);
  // The process's umask may have taken bits away.
  if ((mode & ~dir.creationMask) != mode && fchmod(fd, mode) != 0) {
    int e = errno;
    AbandonFileReplace(r);
    return Fail(err, e);
  }
  return true;
}

bool FinishFileReplace(FileReplace* r, std::string* err) {
  if (!r->created) return Fail(err, EBADF);
  if (r->dir->preview) {
    r->ready = CloseTextWriter(&r->out);
    return r->ready || Fail(err, r->out.error ? r->out.error : EIO);
  }
  int e = 0;
  if (!FlushTextWriter(&r->out)) {
    e = r->out.error ? r->out.error : EIO;
  } else if (!FlushToDisk(r->out.fd)) {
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
  if (second && ok && !secondRenamed && err) *err = second->targetName + ": " + secondErr;
  if (second && !secondRenamed) ok = false;
  ReleaseStopSignals(before);
  const Directory* firstDir = *firstRenamed ? first->dir : nullptr;
  const Directory* secondDir = secondRenamed ? second->dir : nullptr;
  if (firstDir && !SyncDirectory(*firstDir, ok ? err : nullptr)) ok = false;
  if (secondDir && secondDir->fd != (firstDir ? firstDir->fd : -1) &&
      !SyncDirectory(*secondDir, ok ? err : nullptr))
    ok = false;
  return ok;
}

void AbandonFileReplace(FileReplace* r) {
  CloseTextWriter(&r->out);
  r->out.error = 0;
  if (r->previewFd >= 0) close(r->previewFd);
  r->previewFd = -1;
  if (r->created && r->dir && r->dir->fd >= 0 && !r->dir->preview)
    unlinkat(r->dir->fd, r->tempName.c_str(), 0);
  r->created = false;
  r->ready = false;
}

bool CopyTextStoreInto(const TextStore& s, FileReplace* r, std::string* err) {
  if (!s.finished) return Fail(err, EBADF);
  if (s.fd < 0) {
    WriteText(&r->out, s.memory);
  } else {
    char buf[64 * 1024];
    for (off_t at = 0;;) {
      ssize_t n = ReadSome(s.fd, buf, sizeof buf, at);
      if (n < 0) return Fail(err, errno);
      if (n == 0) break;
      WriteText(&r->out, std::string_view(buf, static_cast<size_t>(n)));
      at += n;
    }
  }
  if (r->out.error) return Fail(err, r->out.error);
  return true;
}
